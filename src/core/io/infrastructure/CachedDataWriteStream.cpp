#include "core/io/infrastructure/CachedDataWriteStream.h"

#include "core/infrastructure/Report.h"

#include <cstdlib>
#include <cstring>

namespace quembral::platform::core::io {

CachedDataWriteStream::CachedDataWriteStream(IDataWriteStream* inner, unsigned long capacity, bool ownsInner)
    : _bOwnsInner(ownsInner),
      _pBuffer(nullptr),
      _nPending(0),
      _nCapacity(capacity),
      _nBasePosition(0),
      _nCursor(0),
      _pInner(inner) {}

CachedDataWriteStream::~CachedDataWriteStream() {
  if (_pBuffer != nullptr) {
    try {
      closeForWrite();
    } catch (...) {
      // The failure was reported where it was thrown; a destructor cannot
      // pass it on, so the unwritten bytes are dropped.
      std::free(_pBuffer);
      _clear();
      _closeInnerQuietly();
    }
  }
  if (_bOwnsInner) delete _pInner;
}

void CachedDataWriteStream::_closeInnerQuietly() noexcept {
  try {
    _pInner->closeForWrite();
  } catch (...) {
    // Its close failed as well; the destructor still must not throw.
  }
}

void CachedDataWriteStream::_clear() {
  _pBuffer = nullptr;
  _nPending = 0;
  _nCursor = 0;
  _nBasePosition = 0;
}

bool CachedDataWriteStream::openForWrite() {
  if (_pBuffer != nullptr) return true;
  // A capacity of 0 could never hold a byte, and its block writes would
  // never end.
  if (_nCapacity == 0 || _pInner == nullptr || !_pInner->openForWrite()) return false;
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(_nCapacity));
  if (buffer == nullptr) ZNK_THROW(MemoryException, L"Memory allocation failed");
  _clear();
  _pBuffer = buffer;
  return true;
}

bool CachedDataWriteStream::closeForWrite() {
  if (_pBuffer == nullptr) return true;
  if (_nPending > 0) _flush();
  bool const closed = _pInner->closeForWrite();
  std::free(_pBuffer);
  _clear();
  return closed;
}

bool CachedDataWriteStream::availableToWrite() const {
  return _free() > 0 || (_pInner != nullptr && _pInner->availableToWrite());
}

// Offers the bytes until the inner stream has taken them all; the base
// position follows every accepted part.
void CachedDataWriteStream::_writeWhole(unsigned char const* bytes, unsigned long size) {
  unsigned long done = 0;
  while (done < size) {
    unsigned long const count = _pInner->write(bytes + done, size - done);
    if (count == 0) ZNK_THROW(IOException, L"File write error");
    done += count;
    _nBasePosition += static_cast<long long>(count);
  }
}

void CachedDataWriteStream::_flush() {
  long long const position = _nBasePosition + static_cast<long long>(_nCursor);
  unsigned char const* const start = _pBuffer;
  long long const base = _nBasePosition;
  try {
    _writeWhole(start, _nPending);
  } catch (...) {
    // What the inner stream took leaves the buffer, so a retry writes
    // only the rest.
    unsigned long const taken = static_cast<unsigned long>(_nBasePosition - base);
    std::memmove(_pBuffer, _pBuffer + taken, _nPending - taken);
    _nPending -= taken;
    _nCursor = _nCursor > taken ? _nCursor - taken : 0;
    throw;
  }
  _nPending = 0;
  _nCursor = 0;
  // After a seek back into the buffer the caller stands before the end of
  // what was just written.
  if (position < _nBasePosition) _seekInner(position, eStreamBegin);
}

void CachedDataWriteStream::_take(unsigned char const* bytes, unsigned long size) {
  std::memcpy(_pBuffer + _nCursor, bytes, size);
  _nCursor += size;
  if (_nCursor > _nPending) _nPending = _nCursor;
}

unsigned long CachedDataWriteStream::write(void const* buffer, unsigned long size) {
  if (size == 0 || _pBuffer == nullptr) return 0;
  unsigned char const* in = static_cast<unsigned char const*>(buffer);
  unsigned long left = size;
  if (_nPending > 0 && _free() > 0) {
    unsigned long const room = _free();
    unsigned long const count = room < left ? room : left;
    _take(in, count);
    in += count;
    left -= count;
    if (_free() > 0) return size;
  }
  if (_nPending > 0) {
    _flush();
    if (left == 0) return size;
  }
  for (; left >= _nCapacity; in += _nCapacity, left -= _nCapacity) _writeWhole(in, _nCapacity);
  if (left > 0) _take(in, left);
  return size;
}

bool CachedDataWriteStream::commit(void const* buffer, unsigned long size) { return write(buffer, size) == size; }

long long CachedDataWriteStream::_seekInner(long long offset, teStreamPosition origin) {
  _nBasePosition = _pInner != nullptr ? _pInner->wseek(offset, origin) : _nBasePosition;
  return _nBasePosition;
}

long long CachedDataWriteStream::wseek(long long offset, teStreamPosition origin) {
  if (_nPending == 0) return _seekInner(offset, origin);
  long long const current = _nBasePosition + static_cast<long long>(_nCursor);
  if (origin != eStreamEnd) {
    long long target = offset;
    // A target past the largest offset is refused, as the platform refuses it.
    if (origin != eStreamBegin && __builtin_add_overflow(current, offset, &target)) return current;
    if (target < 0) return current;
    if (target >= _nBasePosition && target <= _nBasePosition + static_cast<long long>(_nPending)) {
      _nCursor = static_cast<unsigned long>(target - _nBasePosition);
      return target;
    }
  }
  _flush();
  return _seekInner(offset, origin);
}

long long CachedDataWriteStream::wfind(long long offset, teStreamPosition origin) { return wseek(offset, origin); }

}  // namespace quembral::platform::core::io
