/*
 * Runs SHA-256, SHA-384 or SHA-512 behind one interface, through function pointers chosen in the
 * constructor and an untyped context. initialize allocates the read buffer and restarts the hash,
 * update fills the buffer from the reader and feeds it on, and finalize stores the digest and
 * frees the buffer. A non-null _pBuffer therefore marks a hash in progress; without one, _bDigest
 * tells a finished kernel from one that was never initialized.
 */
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
struct KindFunctions {
  teDigest kind;
  unsigned int digestLength;
  std::size_t contextSize;
  void (*init)(void*);
  void (*update)(void*, unsigned char const*, unsigned int);
  void (*final)(void*, unsigned char*);
};

template <typename Context, void (*Init)(Context*), void (*Update)(Context*, unsigned char const*, unsigned int),
          void (*Final)(Context*, unsigned char*)>
constexpr KindFunctions Functions(teDigest kind, unsigned int digestLength) {
  // The typed functions are template arguments, not captures, so these lambdas convert to plain
  // function pointers. Each casts the context back to the type its size was taken from.
  return {kind,
          digestLength,
          sizeof(Context),
          [](void* ctx) { Init(static_cast<Context*>(ctx)); },
          [](void* ctx, unsigned char const* message, unsigned int length) {
            Update(static_cast<Context*>(ctx), message, length);
          },
          [](void* ctx, unsigned char* digest) { Final(static_cast<Context*>(ctx), digest); }};
}

constexpr KindFunctions kKinds[] = {
    Functions<Sha256Context, sha256_init, sha256_update, sha256_final>(eSHA256, 32),
    Functions<Sha512Context, sha384_init, sha384_update, sha384_final>(eSHA384, 48),
    Functions<Sha512Context, sha512_init, sha512_update, sha512_final>(eSHA512, 64),
};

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
  for (KindFunctions const& f : kKinds) {
    if (f.kind != kind) continue;
    _nDigestLength = f.digestLength;
    _fInit = f.init;
    _fUpdate = f.update;
    _fFinal = f.final;
    _pContext = Allocate(f.contextSize);
  }
  // A kind without an entry in kKinds leaves the context null as well, so it ends in this
  // exception and _fInit is not called through null.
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
  // Restarting the context drops any data hashed so far, whether or not finalize ran.
  _fInit(_pContext);
  return eSuccess;
}

IKernel::teResult SHA2Kernel::update(io::IDataReader* pReader, io::IDataWriter*) {
  if (pReader == nullptr) {
    ZNK_REPORT_CONTRACT(kNullReaderText);
    return eFail;
  }
  // After finalize the answer is eAlreadyFinalized; before the first initialize it is eFail.
  if (_pBuffer == nullptr) return _bDigest ? eAlreadyFinalized : eFail;
  unsigned long const n = pReader->read(_pBuffer, _nBufferSize);
  if (n > _nBufferSize) return eFail;  // more than the buffer holds: none of it is trusted
  // _fUpdate takes an unsigned int length while n is an unsigned long, hence the feeding in
  // pieces.
  if (n > 0) Sha2FeedInPieces(_fUpdate, _pContext, _pBuffer, n);
  // Asked after the read, so eNoMoreData can arrive together with data that was just hashed.
  return pReader->availableToRead() ? eSuccess : eNoMoreData;
}

IKernel::teResult SHA2Kernel::finalize(io::IDataWriter* writer) {
  if (_pBuffer == nullptr) return _bDigest ? _writeDigest(writer, eAlreadyFinalized) : eFail;
  // The digest is kept in _aDigest because the context is used up by padding; a repeated finalize
  // writes this copy again.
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
