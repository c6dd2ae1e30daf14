/*
 * Maps hashed keys to channels spread over MultiChannelCache segments, adding a segment when the
 * existing ones are full. Binding a new key takes a free channel, initialises it with the
 * provider's stream and records segment and channel in the table under the hash; a read follows
 * that entry back to the segment's cache. The spin lock _nLock serialises config, binding and the
 * cache part of a read. No key can be bound before config has set a shape.
 */
#include <znk/io/MultiChannelCache.h>
#include <znk/io/MultiChannelCacheController.h>

#include "core/io/infrastructure/DoubleHashingTable.h"
#include "core/platform/Atomic.h"
#include "core/thread/infrastructure/AtomicLock.h"

namespace quembral::platform::core::io {

struct ZNK_HIDDEN MultiChannelCacheController::_tCacheSegment {
  _tCacheSegment(unsigned long channels, unsigned long totalSize, unsigned long blockSize)
      : cache(channels, totalSize, blockSize), freeChannels(channels) {}
  MultiChannelCache cache;
  // Starts at the channel count and drops by one per newly bound key; replacing a key's stream
  // leaves it alone.
  unsigned long volatile freeChannels;
};

// What update binds: the caller's stream and flag.
class ZNK_HIDDEN MultiChannelCacheController::_Provider : public IStreamProvider {
 public:
  _Provider(IDataReadStream* stream, bool ownsStream) : _pStream(stream), _bOwnsStream(ownsStream) {}
  bool ownStream() const override { return _bOwnsStream; }
  IDataReadStream* provideDataReadStream() const override { return _pStream; }

 private:
  IDataReadStream* _pStream;
  bool _bOwnsStream;
};

MultiChannelCacheController::MultiChannelCacheController()
    : _nChannels(0), _nTotalSize(0), _nBlockSize(0), _nLock(0), _pTable(new _Table()) {
  _oSegments.reserve(2);
}

MultiChannelCacheController::~MultiChannelCacheController() {
  for (_tCacheSegment* segment : _oSegments) delete segment;
  delete _pTable;
}

MultiChannelCacheController::_tCacheSegment* MultiChannelCacheController::_addSegment(unsigned long channels,
                                                                                      unsigned long totalSize,
                                                                                      unsigned long blockSize) {
  // Growing first means push_back cannot throw once the segment is allocated, which would leak it.
  _oSegments.reserve(_oSegments.size() + 1);
  _oSegments.push_back(new _tCacheSegment(channels, totalSize, blockSize));
  return _oSegments.back();
}

void MultiChannelCacheController::config(unsigned long channels, unsigned long totalSize, unsigned long blockSize) {
  // A segment without channels could never bind a key.
  if (channels == 0) return;
  thread::AtomicCompareAndSwapLock<> lock(&_nLock);
  // Comes before the shape is stored, so a throwing allocation leaves the old shape in force.
  // Earlier segments stay and fill first: after config with 2 channels, then 4, new keys 1 and 2
  // go to segment 0, keys 3 to 6 to segment 1, and key 7 opens segment 2.
  _addSegment(channels, totalSize, blockSize);
  _nChannels = channels;
  _nTotalSize = totalSize;
  _nBlockSize = blockSize;
}

IDataReadStream* MultiChannelCacheController::update(unsigned char const* key, unsigned long length,
                                                     IDataReadStream* stream, bool ownsStream) {
  _Provider const provider(stream, ownsStream);
  return _update(key, length, provider, true);
}

IDataReadStream* MultiChannelCacheController::ensure(unsigned char const* key, unsigned long length,
                                                     IStreamProvider& provider) {
  return _update(key, length, provider, false);
}

// The first segment with a free channel, handed out from 0 upwards; a new
// segment of the configured shape when none has one.
bool MultiChannelCacheController::_freeChannel(_tChannelIndex& index) {
  for (unsigned long i = 0; i < _oSegments.size(); ++i) {
    unsigned long const unbound = atomic::Fetch(&_oSegments[i]->freeChannels);
    if (unbound > 0) {
      // With 4 channels and 3 unbound, the next one is 4 - 3 = channel 1.
      index = _tChannelIndex{_oSegments[i]->cache._channelCount() - unbound, i};
      return true;
    }
  }
  if (_nChannels == 0) return false;
  _addSegment(_nChannels, _nTotalSize, _nBlockSize);
  index = _tChannelIndex{0, _oSegments.size() - 1};
  return true;
}

IDataReadStream* MultiChannelCacheController::_update(unsigned char const* key, unsigned long length,
                                                      IStreamProvider const& provider, bool replace) {
  // Held while the provider is called and not recursive: a provider that calls update or config on
  // this controller would spin forever.
  thread::AtomicCompareAndSwapLock<> lock(&_nLock);
  tHash const h = _pTable->hash(key, length);
  _tChannelIndex index{};
  if (_pTable->find(h, index)) {
    // For ensure, null can thus mean that the key is already bound, not only that no stream came.
    if (!replace) return nullptr;
    return _oSegments[index.segment]->cache.reset(index.channel, provider.provideDataReadStream(),
                                                  provider.ownStream());
  }
  // Before any config there is nowhere to bind: the provider is not asked.
  if (_nChannels == 0) return nullptr;
  IDataReadStream* stream = provider.provideDataReadStream();
  if (stream == nullptr) return nullptr;
  bool const owns = provider.ownStream();
  try {
    if (!_freeChannel(index)) return nullptr;
    _oSegments[index.segment]->cache.init(index.channel, stream, owns);
  } catch (...) {
    // The cache would have owned it; no one else will delete it now.
    if (owns) delete stream;
    throw;
  }
  // Counted only after init succeeds, so a channel whose init threw is handed out again.
  atomic::Add64Barrier(-1, &_oSegments[index.segment]->freeChannels);
  // Comes last because read searches the table before taking the lock: a key must not be found
  // until its channel has a stream.
  _pTable->insert(h, index);
  return stream;
}

unsigned long MultiChannelCacheController::read(unsigned char const* key, unsigned long length, unsigned long offset,
                                                unsigned long size, void* destination) {
  _tChannelIndex index{};
  if (!_pTable->find(_pTable->hash(key, length), index)) return 0;
  thread::AtomicCompareAndSwapLock<> lock(&_nLock);
  // The lock is needed for _oSegments too, as adding a segment may reallocate it. The index found
  // before stays valid, because segments are only appended and a bound key keeps its channel.
  return _oSegments[index.segment]->cache.read(index.channel, offset, size, destination);
}

// Leaves segment and channel untouched when the key is not bound.
bool MultiChannelCacheController::_binding(unsigned char const* key, unsigned long length, unsigned long& segment,
                                           unsigned long& channel) const {
  _tChannelIndex index{};
  if (!_pTable->find(_pTable->hash(key, length), index)) return false;
  segment = index.segment;
  channel = index.channel;
  return true;
}

unsigned long MultiChannelCacheController::_segmentCount() const {
  thread::AtomicCompareAndSwapLock<> lock(const_cast<unsigned long volatile*>(&_nLock));
  return _oSegments.size();
}

}  // namespace quembral::platform::core::io
