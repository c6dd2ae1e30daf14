#include "core/io/infrastructure/CachedDataReadStream.h"

#include "core/infrastructure/Report.h"

#include <cstdlib>
#include <cstring>

namespace quembral::platform::core::io {

CachedDataReadStream::CachedDataReadStream(IDataReadStream* inner, unsigned long capacity)
    : _pInner(inner),
      _nCapacity(capacity),
      _pBuffer(nullptr),
      _pCursor(nullptr),
      _nWindow(0),
      _nUnread(0),
      _nInnerPosition(0),
      _bOpen(false) {}

CachedDataReadStream::~CachedDataReadStream() {
  _releaseBuffer();
  if (_pInner != nullptr) {
    try {
      _pInner->closeForRead();
    } catch (...) {
      // Reported where it was thrown; a destructor cannot pass it on.
    }
    delete _pInner;
  }
}

void CachedDataReadStream::_allocateBuffer() {
  if (_pBuffer == nullptr) {
    // A capacity of 0 still gets a real block, so the buffer never reads as
    // "not open".
    _pBuffer = static_cast<unsigned char*>(std::malloc(_nCapacity > 0 ? _nCapacity : 1));
    if (_pBuffer == nullptr) ZNK_THROW(MemoryException, L"Memory allocation failed");
  }
  _pCursor = _pBuffer;
}

void CachedDataReadStream::_releaseBuffer() {
  std::free(_pBuffer);
  _pBuffer = nullptr;
  _pCursor = nullptr;
}

void CachedDataReadStream::_dropWindow(long long innerPosition) {
  _nInnerPosition = innerPosition;
  _nWindow = 0;
  _nUnread = 0;
  _pCursor = _pBuffer;
}

bool CachedDataReadStream::openForRead() {
  if (_bOpen) return true;
  if (_pInner != nullptr && _pInner->openForRead()) {
    _allocateBuffer();
    _bOpen = true;
  }
  _dropWindow(0);
  return _bOpen;
}

bool CachedDataReadStream::closeForRead() {
  _releaseBuffer();
  bool const closed = _pInner != nullptr && _pInner->closeForRead();
  _dropWindow(0);
  _bOpen = false;
  return closed;
}

bool CachedDataReadStream::availableToRead() const {
  return _nUnread > 0 || (_pInner != nullptr && _pInner->availableToRead());
}

unsigned long CachedDataReadStream::_handOut(unsigned char*& out, unsigned long wanted) {
  unsigned long const count = _nUnread < wanted ? _nUnread : wanted;
  std::memcpy(out, _pCursor, count);
  _pCursor += count;
  _nUnread -= count;
  out += count;
  return count;
}

unsigned long CachedDataReadStream::read(void* buffer, unsigned long size) {
  if (size == 0 || _pBuffer == nullptr || _pInner == nullptr) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  unsigned long done = 0;
  for (;;) {
    done += _handOut(out, size - done);
    if (done == size) return size;
    _nWindow = 0;
    if (!_pInner->availableToRead()) return done;
    unsigned long const wanted = size - done;
    if (wanted >= _nCapacity) {
      unsigned long const count = _pInner->read(out, wanted);
      _nInnerPosition += static_cast<long long>(count);
      return done + count;
    }
    unsigned long const count = _pInner->read(_pBuffer, _nCapacity);
    _pCursor = _pBuffer;
    _nWindow = count;
    _nUnread = count;
    _nInnerPosition += static_cast<long long>(count);
    if (count == 0) return done;
  }
}

bool CachedDataReadStream::fill(void* buffer, unsigned long size) {
  unsigned long const count = read(buffer, size);
  if (count == size) return true;
  rseek(-static_cast<long long>(count), eStreamCurrent);
  return false;
}

long long CachedDataReadStream::_seekInner(long long offset, teStreamPosition origin) {
  long long const answer = _pInner != nullptr ? _pInner->rseek(offset, origin) : _nInnerPosition;
  _dropWindow(answer);
  return answer;
}

long long CachedDataReadStream::rseek(long long offset, teStreamPosition origin) {
  // Without a window nothing is unread, so the inner stream stands at the
  // caller's position.
  if (_nWindow == 0) return _seekInner(offset, origin);
  long long const current = _position();
  if (origin == eStreamEnd) {
    // A refused seek leaves the inner stream where it stands, which must be
    // the caller's position, or the unread bytes would be skipped.
    if (_nUnread > 0) _seekInner(current, eStreamBegin);
    return _seekInner(offset, origin);
  }
  long long target = offset;
  // A target past the largest offset is refused, as the platform refuses it.
  if (origin != eStreamBegin && __builtin_add_overflow(current, offset, &target)) return current;
  if (target == current) return current;
  if (target < 0) return current;
  long long const windowStart = _nInnerPosition - static_cast<long long>(_nWindow);
  if (target >= windowStart && target < _nInnerPosition) {
    _nUnread = static_cast<unsigned long>(_nInnerPosition - target);
    _pCursor = _pBuffer + (_nWindow - _nUnread);
    return target;
  }
  // One absolute inner seek lands where the caller's relative seek points.
  // A refused one leaves the inner stream, and so the window, as it was.
  long long const answer = _pInner->rseek(target, eStreamBegin);
  if (answer != target && answer == _nInnerPosition) return current;
  _dropWindow(answer);
  return answer;
}

long long CachedDataReadStream::rfind(long long offset, teStreamPosition origin) { return rseek(offset, origin); }

bool CachedDataReadStream::detachFromRead(IDataAttachment* attachment) {
  if (_nUnread > 0) _seekInner(_position(), eStreamBegin);
  _dropWindow(_nInnerPosition);
  if (_pInner == nullptr) {
    _releaseBuffer();
    return true;
  }
  bool const detached = _pInner->detachFromRead(attachment);
  // A refused detach keeps the buffer: the stream stays usable at the same
  // position.
  if (detached) _releaseBuffer();
  return detached;
}

bool CachedDataReadStream::reattachToRead(IDataAttachment* attachment) {
  _allocateBuffer();
  _dropWindow(_nInnerPosition);
  return _pInner == nullptr || _pInner->reattachToRead(attachment);
}

}  // namespace quembral::platform::core::io
