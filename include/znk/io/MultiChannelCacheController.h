#pragma once

#include <znk/export.h>
#include <znk/io/IDataReadStream.h>

#include <vector>

namespace quembral::platform::core {
template <typename T>
class DoubleHashingTable;
}  // namespace quembral::platform::core

namespace quembral::platform::core::io {

class MultiChannelCache;

// A key-addressed front on multi-channel caches: each byte-string key is
// bound, for the controller's life, to one channel of one cache (a segment),
// and segments of the configured shape are added as channels run out. Keys
// are not stored, only a 128-bit hash of each. All reads are serialised.
// Providers and streams run under the controller's lock: they must not call
// back into it.
class ZNK_API MultiChannelCacheController {
 public:
  // What a new key is bound to.
  class IStreamProvider {
   public:
    virtual ~IStreamProvider() {}
    // Whether the cache takes ownership of the stream.
    virtual bool ownStream() const = 0;
    // The stream to cache; null for none.
    virtual IDataReadStream* provideDataReadStream() const = 0;
  };

  MultiChannelCacheController();
  // Deletes every segment, and with it the streams its channels own.
  ~MultiChannelCacheController();
  MultiChannelCacheController(MultiChannelCacheController const&) = delete;
  MultiChannelCacheController& operator=(MultiChannelCacheController const&) = delete;

  // Adds a segment of this shape at once and makes it the shape of later
  // ones. A shape without channels is refused: nothing changes.
  void config(unsigned long channels, unsigned long totalSize, unsigned long blockSize);
  // Binds a new key to the stream (answers it), or resets a known key's
  // channel to it: answers the previous stream when the channel did not own
  // it, else null. Before any config a new key is refused with null and the
  // stream stays the caller's.
  IDataReadStream* update(unsigned char const* key, unsigned long length, IDataReadStream* stream, bool ownsStream);
  // Binds a new key to the provider's stream (answers it; null when it gives
  // none or before any config, then the provider is not asked). A known key
  // answers null and the provider is not asked.
  IDataReadStream* ensure(unsigned char const* key, unsigned long length, IStreamProvider& provider);
  // The bytes read from offset on of the key's stream; 0 for an unbound key.
  unsigned long read(unsigned char const* key, unsigned long length, unsigned long offset, unsigned long size,
                     void* destination);

  // Where a key is bound (segment, channel); false when it is not.
  bool _binding(unsigned char const* key, unsigned long length, unsigned long& segment,
                unsigned long& channel) const;
  unsigned long _segmentCount() const;

 private:
  struct _tCacheSegment;
  struct _tChannelIndex {
    unsigned long channel;
    unsigned long segment;
  };
  class _Provider;
  using _Table = DoubleHashingTable<_tChannelIndex>;

  IDataReadStream* _update(unsigned char const* key, unsigned long length, IStreamProvider const& provider,
                           bool replace);
  _tCacheSegment* _addSegment(unsigned long channels, unsigned long totalSize, unsigned long blockSize);
  bool _freeChannel(_tChannelIndex& index);

  unsigned long _nChannels;
  unsigned long _nTotalSize;
  unsigned long _nBlockSize;
  std::vector<_tCacheSegment*> _oSegments;
  unsigned long volatile _nLock;
  _Table* _pTable;
};

}  // namespace quembral::platform::core::io
