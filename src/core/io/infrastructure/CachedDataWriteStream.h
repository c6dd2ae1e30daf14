#pragma once

#include <znk/io/IDataWriteStream.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core::io {

// Write-behind decorator: one buffer of fixed capacity in front of an inner
// stream. Small writes collect in the buffer, whole capacity blocks of large
// writes go straight to the inner stream. A seek back into bytes not yet
// written moves a cursor inside the buffer: later writes overwrite from
// there and every byte already written still reaches the inner stream.
class CachedDataWriteStream : public IDataWriteStream {
 public:
  // With ownsInner the decorator deletes the inner stream when destroyed.
  CachedDataWriteStream(IDataWriteStream* inner, unsigned long capacity, bool ownsInner);
  ~CachedDataWriteStream() override;
  CachedDataWriteStream(CachedDataWriteStream const&) = delete;
  CachedDataWriteStream& operator=(CachedDataWriteStream const&) = delete;

  // False when the inner stream cannot be opened or the capacity is 0.
  bool openForWrite() override;
  // Writes what is pending; answers the inner stream's close.
  bool closeForWrite() override;
  bool availableToWrite() const override;
  unsigned long write(void const* buffer, unsigned long size) override;
  // Takes the bytes like write; they may stay buffered until the next flush.
  bool commit(void const* buffer, unsigned long size) override;
  long long wseek(long long offset, teStreamPosition origin) override;
  long long wfind(long long offset, teStreamPosition origin) override;

  ZNK_POOLED_ALLOCATION

 private:
  void _flush();
  void _writeWhole(unsigned char const* bytes, unsigned long size);
  void _take(unsigned char const* bytes, unsigned long size);
  long long _seekInner(long long offset, teStreamPosition origin);
  void _clear();
  void _closeInnerQuietly() noexcept;
  // Room after the cursor; none while closed.
  unsigned long _free() const { return _pBuffer != nullptr ? _nCapacity - _nCursor : 0; }

  bool _bOwnsInner;
  unsigned char* _pBuffer;  // held only while open
  unsigned long _nPending;  // bytes held from the buffer's start
  unsigned long _nCapacity;
  long long _nBasePosition; // where the inner stream stands: the first pending byte's place
  unsigned long _nCursor;   // where the next byte goes; at most the pending count
  IDataWriteStream* _pInner;
};

}  // namespace quembral::platform::core::io
