#include "core/infrastructure/xml/UTF8EncodingOutputStream.h"

#include "core/infrastructure/Report.h"
#include "core/infrastructure/xml/ChainReport.h"

#include <znk/string/StringAlgorithm.h>

#include <cstdlib>
#include <cstring>

namespace quembral::platform::core::xml {

namespace {

// The encoder writes at most 6 bytes per 4-byte character, plus a NUL.
unsigned long long EncodedRoom(unsigned long long wideBytes) { return wideBytes / 2 * 3 + 1; }

}  // namespace

UTF8EncodingOutputStream::UTF8EncodingOutputStream(ZNKCore::OutputStream* target, bool own, unsigned long size)
    : _pTarget(target),
      _bOwnsTarget(own),
      _nBytesWritten(0),
      _pWideBuffer(static_cast<char*>(std::malloc(size == 0 ? 1 : size))),
      _nWideCapacity(size),
      _nWideUsed(0),
      _pUTF8Buffer(static_cast<char*>(std::malloc(EncodedRoom(size)))),
      _nUTF8Capacity(EncodedRoom(size)) {
  if (_pWideBuffer == nullptr || _pUTF8Buffer == nullptr) {
    std::free(_pWideBuffer);
    std::free(_pUTF8Buffer);
    ZNK_THROW(MemoryException, L"Memory allocation failed");
  }
}

UTF8EncodingOutputStream::~UTF8EncodingOutputStream() {
  try {
    detach();
  } catch (...) {
    ReportLostOutput();
  }
  std::free(_pWideBuffer);
  std::free(_pUTF8Buffer);
}

void UTF8EncodingOutputStream::_encodeAndWrite(wchar_t const* text, unsigned long count, char* buffer) {
  unsigned long k = string::StringAlgorithm::EncodeUTF8(text, count, buffer, EncodedRoom(count));
  _nBytesWritten += k;
  _pTarget->write(buffer, k);
}

// The pending count is cleared before the target runs, so a target that
// calls back into flush() finds nothing left to push.
void UTF8EncodingOutputStream::_push() {
  if (_nWideUsed == 0) return;
  unsigned long n = static_cast<unsigned long>(_nWideUsed);
  _nWideUsed = 0;
  _encodeAndWrite(reinterpret_cast<wchar_t const*>(_pWideBuffer), n, _pUTF8Buffer);
}

unsigned long UTF8EncodingOutputStream::write(void const* bytes, unsigned long count) {
  if (_pTarget == nullptr) ZNK_THROW(Exception, L"No stream to write to");
  if (_nWideUsed + count <= _nWideCapacity) {
    std::memcpy(_pWideBuffer + _nWideUsed, bytes, count);
    _nWideUsed += count;
    return count;
  }
  _push();
  if (count >= _nWideCapacity) {
    char* large = static_cast<char*>(std::malloc(EncodedRoom(count)));
    if (large == nullptr) ZNK_THROW(MemoryException, L"Memory allocation failed");
    try {
      _encodeAndWrite(static_cast<wchar_t const*>(bytes), count, large);
    } catch (...) {
      std::free(large);
      throw;
    }
    std::free(large);
  } else {
    std::memcpy(_pWideBuffer, bytes, count);
    _nWideUsed = count;
  }
  return count;
}

void UTF8EncodingOutputStream::flush() {
  if (_pTarget == nullptr) ZNK_THROW(Exception, L"No stream to flush");
  _push();
}

// Without a target there is nowhere to push to; the text stays pending.
void UTF8EncodingOutputStream::_flush() {
  if (_pTarget != nullptr) _push();
}

void UTF8EncodingOutputStream::_release() noexcept {
  if (_bOwnsTarget) delete _pTarget;
  _pTarget = nullptr;
  _bOwnsTarget = false;
  _nBytesWritten = 0;
}

void UTF8EncodingOutputStream::detach() {
  if (_pTarget == nullptr) return;
  try {
    _push();
  } catch (...) {
    _release();
    throw;
  }
  _release();
}

void UTF8EncodingOutputStream::attach(ZNKCore::OutputStream* target, bool own) {
  detach();
  _pTarget = target;
  _bOwnsTarget = target != nullptr && own;
}

}  // namespace quembral::platform::core::xml
