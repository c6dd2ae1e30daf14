#pragma once

#include "core/infrastructure/storage/datastore/DataStore.h"

namespace quembral::platform::core::storage::datastore {

// The image in one growable buffer (header, then the block area); blocks
// are used in place, so the cache only points descriptors into it.
class IncoreDataStore : public DataStore {
 public:
  static constexpr unsigned int kDefaultStep = 32768;
  static constexpr unsigned int kMaxStep = 0x100000;
  static constexpr unsigned int kStepCapped = 0xFFFFFFFF;

  // payload 1 to 65527; grow 0 means 32768; initial 0 means grow.
  IncoreDataStore(unsigned short payload, unsigned int grow, unsigned long long initial);
  // A copy of source's header and blocks, with the default growth.
  explicit IncoreDataStore(DataStore* source);
  ~IncoreDataStore() override;

  bool write(io::IDataWriter* writer) override;
  bool read(io::IDataReadStream* stream) override;
  unsigned long long incore() override { return bytes(); }
  unsigned long long primary() override { return 0; }
  unsigned long long secondary() override { return 0; }
  using DataStore::read;
  using DataStore::write;

  Block* cache(unsigned long long offset) override { return make(offset); }
  Block* grab() override;
  Block* grow() override;
  Block* make(unsigned long long offset) override;
  void peek(unsigned long long) override {}
  void read(Block*) override {}
  void write(Block*, bool) override {}

  // The growth settings, for tests.
  unsigned int step() const { return _nStep; }
  unsigned int growths() const { return _nGrowths; }

  ZNK_POOLED_ALLOCATION

 private:
  // Blocks the next growth adds: at least one, none past the last index.
  unsigned long long nextGrowth();
  bool readImage(io::IDataReadStream* stream);

  unsigned char* _pImage = nullptr;
  Block _aBlocks[64];
  unsigned int _nHanded = 0;
  unsigned int _nStep = kDefaultStep;
  unsigned long long _nInitial = 0;
  unsigned int _nGrowths = 0;
};

}  // namespace quembral::platform::core::storage::datastore
