#include <znk/crypto/SHA2Kernel.h>

#include "core/crypto/infrastructure/kernel/CryptoMemory.h"
#include "core/crypto/infrastructure/kernel/KernelContract.h"
#include "core/crypto/infrastructure/kernel/Sha2.h"
#include "core/infrastructure/Report.h"

#include <cstring>

namespace quembral::platform::core::crypto::impl {

namespace {

// The lines hosts see in the exceptions of the constructor and initialize.
constexpr unsigned int kConstructorLine = 87;
constexpr unsigned int kInitializeLine = 117;

// The kernel holds its kind's functions untyped.
template <typename Context, void (*F)(Context*)>
void InitAdapter(void* ctx) {
  F(static_cast<Context*>(ctx));
}
template <typename Context, void (*F)(Context*, unsigned char const*, unsigned int)>
void UpdateAdapter(void* ctx, unsigned char const* message, unsigned int length) {
  F(static_cast<Context*>(ctx), message, length);
}
template <typename Context, void (*F)(Context*, unsigned char*)>
void FinalAdapter(void* ctx, unsigned char* digest) {
  F(static_cast<Context*>(ctx), digest);
}

}  // namespace

SHA2Kernel::SHA2Kernel(teDigest kind)
    : _nBufferSize(0),
      _pBuffer(nullptr),
      _aDigest{},
      _nDigestLength(0),
      _fInit(nullptr),
      _fUpdate(nullptr),
      _fFinal(nullptr),
      _pContext(nullptr),
      _bDigest(false) {
  std::size_t contextSize = sizeof(Sha512Context);
  switch (kind) {
    case eSHA256:
      _nDigestLength = 32;
      _fInit = &InitAdapter<Sha256Context, sha256_init>;
      _fUpdate = &UpdateAdapter<Sha256Context, sha256_update>;
      _fFinal = &FinalAdapter<Sha256Context, sha256_final>;
      contextSize = sizeof(Sha256Context);
      break;
    case eSHA384:
      _nDigestLength = 48;
      _fInit = &InitAdapter<Sha512Context, sha384_init>;
      _fUpdate = &UpdateAdapter<Sha512Context, sha384_update>;
      _fFinal = &FinalAdapter<Sha512Context, sha384_final>;
      break;
    case eSHA512:
      _nDigestLength = 64;
      _fInit = &InitAdapter<Sha512Context, sha512_init>;
      _fUpdate = &UpdateAdapter<Sha512Context, sha512_update>;
      _fFinal = &FinalAdapter<Sha512Context, sha512_final>;
      break;
    default:
      break;
  }
  if (_fInit != nullptr) _pContext = Allocate(contextSize);
  if (_pContext == nullptr)
    ZNK_THROW_AT(MemoryException, L"Memory allocation failed", "SHA2Kernel", ZNK_SOURCE_PATH, kConstructorLine);
  _fInit(_pContext);
}

SHA2Kernel::~SHA2Kernel() {
  Release(_pBuffer);
  Release(_pContext);
}

// The new buffer is made before the old one goes, so a failure leaves the
// kernel as it was.
IKernel::teResult SHA2Kernel::initialize(unsigned long bufferSize, memory::SharedPtr<IKey>, teMode) {
  if (bufferSize == 0) {
    ZNK_REPORT_CONTRACT(ZNK_KERNEL_CONTRACT_TEXT(L"bufferSize != 0", L"IKernel::eFail"));
    return eFail;
  }
  auto* const buffer = static_cast<unsigned char*>(Allocate(bufferSize));
  if (buffer == nullptr)
    ZNK_THROW_AT(MemoryException, L"Memory allocation failed", "initialize", ZNK_SOURCE_PATH, kInitializeLine);
  Release(_pBuffer);
  _pBuffer = buffer;
  _nBufferSize = bufferSize;
  _fInit(_pContext);
  return eSuccess;
}

IKernel::teResult SHA2Kernel::update(io::IDataReader* pReader, io::IDataWriter*) {
  if (pReader == nullptr) {
    ZNK_REPORT_CONTRACT(kNullReaderText);
    return eFail;
  }
  if (_pBuffer == nullptr) return _bDigest ? eAlreadyFinalized : eFail;
  unsigned long const n = pReader->read(_pBuffer, _nBufferSize);
  if (n > _nBufferSize) return eFail;  // more than the buffer holds: none of it is trusted
  if (n > 0) Sha2FeedInPieces(_fUpdate, _pContext, _pBuffer, n);
  return pReader->availableToRead() ? eSuccess : eNoMoreData;
}

IKernel::teResult SHA2Kernel::finalize(io::IDataWriter* writer) {
  if (_pBuffer == nullptr) return _bDigest ? _writeDigest(writer, eAlreadyFinalized) : eFail;
  _fFinal(_pContext, _aDigest);
  Release(_pBuffer);
  _pBuffer = nullptr;
  _bDigest = true;
  return _writeDigest(writer, eSuccess);
}

IKernel::teResult SHA2Kernel::_writeDigest(io::IDataWriter* writer, teResult result) const {
  if (writer != nullptr) writer->write(_aDigest, _nDigestLength);
  return result;
}

}  // namespace quembral::platform::core::crypto::impl
