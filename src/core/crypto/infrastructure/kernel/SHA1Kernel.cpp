/*
 * Computes SHA-1 over data pulled from a reader. Each update reads at most one _aRead buffer, and
 * _append counts the bits, compresses whole blocks and keeps the remainder in _aBlock; finalize
 * pads that remainder and writes the digest. Callers repeat update until it answers eNoMoreData,
 * then finalize. Two flags, _bFinal and _bCorrupt, block further input until initialize resets the
 * kernel.
 */
#include <znk/crypto/SHA1Kernel.h>

#include "core/crypto/infrastructure/kernel/BigEndian.h"
#include "core/crypto/infrastructure/kernel/Compression.h"
#include "core/crypto/infrastructure/kernel/KernelContract.h"
#include "core/infrastructure/Report.h"

#include <algorithm>
#include <cstring>

namespace quembral::platform::core::crypto::impl {

namespace {

constexpr unsigned int kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

}  // namespace

SHA1Kernel::SHA1Kernel() { _reset(); }

SHA1Kernel::~SHA1Kernel() {}

void SHA1Kernel::_reset() {
  std::memcpy(_nH, kInitial, sizeof _nH);
  _nLengthLow = 0;
  _nLengthHigh = 0;
  std::memset(_aBlock, 0, sizeof _aBlock);
  std::memset(_aRead, 0, sizeof _aRead);
  _nBlockIndex = 0;
  _bFinal = false;
  _bCorrupt = false;
}

IKernel::teResult SHA1Kernel::initialize(unsigned long, memory::SharedPtr<IKey>, teMode) {
  _reset();
  return eSuccess;
}

// A block at a time rather than byte by byte: the count check up front
// answers as the byte-wise one would, since an overflowed kernel shows
// nothing of the bytes it took.
bool SHA1Kernel::_append(unsigned char const* data, unsigned long n) {
  unsigned long long const bits = (static_cast<unsigned long long>(_nLengthHigh) << 32) | _nLengthLow;
  unsigned long long const added = static_cast<unsigned long long>(n) * 8;
  // Tests for wraparound of the 64-bit count without performing the overflowing addition; nothing
  // has changed yet when it refuses.
  if (bits > ~0ull - added) return false;
  _nLengthLow = static_cast<unsigned int>(bits + added);
  _nLengthHigh = static_cast<unsigned int>((bits + added) >> 32);
  while (n > 0) {
    // With nothing buffered, whole blocks are compressed straight from the input: for n = 200,
    // three blocks go and 8 bytes remain.
    if (_nBlockIndex == 0 && n >= 64) {
      Compression().sha1(_nH, data, n / 64);
      data += n - n % 64;
      n %= 64;
      continue;
    }
    // With 60 bytes buffered and n = 10, 4 bytes complete the block and the other 6 start the next
    // one.
    unsigned long const take = std::min<unsigned long>(n, 64 - _nBlockIndex);
    std::memcpy(_aBlock + _nBlockIndex, data, take);
    _nBlockIndex += static_cast<int>(take);
    data += take;
    n -= take;
    if (_nBlockIndex == 64) {
      Compression().sha1(_nH, _aBlock, 1);
      _nBlockIndex = 0;
    }
  }
  return true;
}

void SHA1Kernel::_writeWords(io::IDataWriter* writer) const {
  if (writer == nullptr) return;
  unsigned char bytes[20];
  for (int i = 0; i < 5; ++i) StoreBE(_nH[i], bytes + 4 * i);
  writer->write(bytes, sizeof bytes);
}

IKernel::teResult SHA1Kernel::update(io::IDataReader* pReader, io::IDataWriter* writer) {
  if (_bFinal) {
    ZNK_REPORT_CONTRACT(ZNK_KERNEL_CONTRACT_TEXT(L"_bFinal == false", L"IKernel::eAlreadyFinalized"));
    return eAlreadyFinalized;
  }
  if (_bCorrupt) {
    ZNK_REPORT_CONTRACT(ZNK_KERNEL_CONTRACT_TEXT(L"_bCorrupt == false", L"IKernel::eFail"));
    return eFail;
  }
  if (pReader == nullptr) {
    ZNK_REPORT_CONTRACT(kNullReaderText);
    return eFail;
  }
  // The answer comes before any read, so the update that drains the reader still returns eSuccess.
  if (!pReader->availableToRead()) return eNoMoreData;
  unsigned long const n = pReader->read(_aRead, sizeof _aRead);
  if (n > sizeof _aRead) return eFail;  // more than the buffer holds: none of it is trusted
  if (!_append(_aRead, n)) {
    _bCorrupt = true;
    return eFail;
  }
  // These are the running state words without padding, not the digest of the data so far.
  _writeWords(writer);
  return eSuccess;
}

IKernel::teResult SHA1Kernel::finalize(io::IDataWriter* writer) {
  if (_bCorrupt) return eFail;
  if (_bFinal) {
    // Writes the same digest again: _nH stays fixed, as update refuses input once _bFinal is set.
    _writeWords(writer);
    return eAlreadyFinalized;
  }
  _aBlock[_nBlockIndex] = 0x80;
  // The length needs bytes 56 to 63. At index 55 the 0x80 just fits before it; at 56 the block is
  // zero-filled and compressed, and the length goes into a second one.
  if (_nBlockIndex >= 56) {
    std::memset(_aBlock + _nBlockIndex + 1, 0, 63 - _nBlockIndex);
    Compression().sha1(_nH, _aBlock, 1);
    std::memset(_aBlock, 0, 56);
  } else {
    std::memset(_aBlock + _nBlockIndex + 1, 0, 55 - _nBlockIndex);
  }
  StoreBE(_nLengthHigh, _aBlock + 56);
  StoreBE(_nLengthLow, _aBlock + 60);
  Compression().sha1(_nH, _aBlock, 1);
  _nBlockIndex = 0;
  _bFinal = true;
  _writeWords(writer);
  return eSuccess;
}

}  // namespace quembral::platform::core::crypto::impl
