#pragma once

#include <znk/io/IDataReadStream.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core::io {

// Read-ahead decorator: one buffer of fixed capacity in front of an inner
// stream that it owns. Small reads cost one inner read per capacity, seeks
// inside the current window cost no inner call, and reads of at least the
// capacity go straight to the inner stream once the buffer is drained.
class CachedDataReadStream : public IDataReadStream {
 public:
  CachedDataReadStream(IDataReadStream* inner, unsigned long capacity);
  ~CachedDataReadStream() override;
  CachedDataReadStream(CachedDataReadStream const&) = delete;
  CachedDataReadStream& operator=(CachedDataReadStream const&) = delete;

  bool openForRead() override;
  bool closeForRead() override;
  bool availableToRead() const override;
  unsigned long read(void* buffer, unsigned long size) override;
  // All or nothing: a short read moves back to where the stream stood.
  bool fill(void* buffer, unsigned long size) override;
  bool detachFromRead(IDataAttachment* attachment) override;
  bool reattachToRead(IDataAttachment* attachment) override;
  long long rseek(long long offset, teStreamPosition origin) override;
  long long rfind(long long offset, teStreamPosition origin) override;

  ZNK_POOLED_ALLOCATION

 private:
  long long _position() const { return _nInnerPosition - static_cast<long long>(_nUnread); }
  void _allocateBuffer();
  void _releaseBuffer();
  void _dropWindow(long long innerPosition);
  unsigned long _handOut(unsigned char*& out, unsigned long wanted);
  long long _seekInner(long long offset, teStreamPosition origin);

  IDataReadStream* _pInner;
  unsigned long _nCapacity;
  unsigned char* _pBuffer;
  unsigned char* _pCursor;
  unsigned long _nWindow;
  unsigned long _nUnread;
  long long _nInnerPosition;
  bool _bOpen;
};

}  // namespace quembral::platform::core::io
