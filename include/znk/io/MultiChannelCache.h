#pragma once

#include <znk/export.h>
#include <znk/io/IDataReadStream.h>

namespace quembral::platform::core::io {

// Caches the data of several random-access input streams, its channels, in
// one fixed pool of equal-size blocks made at construction. A read is served
// from the blocks that hold parts of the range; the rest is read from the
// channel's stream into the least-hit free blocks of the pool, whichever
// channel held them before. Reads of different channels may run at once;
// reads of one channel must not overlap. init and reset wait for the reads
// in progress and keep new ones out.
class ZNK_API MultiChannelCache {
 public:
  // totalSize / blockSize blocks; none when blockSize is 0 or above
  // totalSize, and then every read goes straight to the stream. Throws
  // MemoryException when a block's data cannot be allocated.
  MultiChannelCache(unsigned long channels, unsigned long totalSize, unsigned long blockSize);
  // Deletes the streams the channels own. No read may run.
  ~MultiChannelCache();
  MultiChannelCache(MultiChannelCache const&) = delete;
  MultiChannelCache& operator=(MultiChannelCache const&) = delete;

  // Creates the channel of an empty slot. A slot that holds a channel, or a
  // channel number not below the count, throws PreconditionException.
  void init(unsigned long channel, IDataReadStream* stream, bool ownsStream);
  // Creates the channel of an empty slot (answers null), or empties the
  // channel's blocks and gives it the new stream: answers the old stream when
  // the channel did not own it (the caller's again), null when it was deleted
  // or when it is the stream passed in (then it stays).
  IDataReadStream* reset(unsigned long channel, IDataReadStream* stream, bool ownsStream);
  // The bytes delivered from offset on: fewer than size when the stream
  // ends early, 0 for an empty slot or a channel without a stream. Stream
  // exceptions pass through and leave the cache usable.
  unsigned long read(unsigned long channel, unsigned long offset, unsigned long size, void* destination);

  unsigned long _channelCount() const { return _nChannels; }

 private:
  class _Block;
  class _Channel;
  class _Pool;
  class _Exclusive;

  void _checkChannel(unsigned long channel) const;
  _Channel* _makeChannel(unsigned long channel, IDataReadStream* stream, bool ownsStream);

  _Channel** _pChannels;
  unsigned long _nChannels;
  unsigned long volatile _nLock;
  unsigned long volatile _nActiveReads;
  _Pool* _pPool;
};

}  // namespace quembral::platform::core::io
