#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/memory/SharedPtr.h>
#include <znk/storage/cache/CacheDB.h>
#include <znk/storage/cache/ICacheContainer.h>
#include <znk/string/WideString.h>

namespace quembral::platform::core::storage::cache {

namespace layout {
class ScopedHandle;
}

// One container of a cache folder. The folder holds the index
// "platform_cache_1_0.db" shared by every container in it, and one directory
// per container whose files are the stored versions of its entries, each
// named by a fresh UUID. New versions wait in memory (seen by every lookup)
// and reach the index in batches.
//
// Operations may be called from any number of threads; the destructor must
// not run while another thread is inside an operation of the same object.
class ZNK_API CacheContainer : public ICacheContainer {
 public:
  // An empty folder (or a single blank) means the default folder
  // "/tmp/Quembral/platform/cache/". Never fails: an unusable folder shows as
  // failing operations later.
  CacheContainer(string::WideString identifier, string::WideString folder);
  // Stops the serializer without waiting and commits what is pending.
  ~CacheContainer() override;
  CacheContainer(CacheContainer const&) = delete;
  CacheContainer& operator=(CacheContainer const&) = delete;

  static string::WideString DatabaseFileName();

  teCacheStatus validate(string::WideString fingerprint) const override;
  teCacheStatus createContainerEntry(string::WideString fingerprint) override;
  teCacheStatus removeContainer() override;
  string::WideString getStoredFingerprint() const override;
  bool updateFingerprint(string::WideString fingerprint) override;

  teCacheStatus addDataEntry(string::WideString identifier, string::WideString fingerprint,
                             io::IDataReader* reader) override;
  teCacheStatus addDataEntry(string::WideString identifier, string::WideString fingerprint,
                             void const* buffer, unsigned long size) override;
  // Status 3 also when the entry file is not a regular file or not of the
  // recorded size. The stream reads the version locked here, even when an
  // update or removal comes before the host opens it.
  memory::SharedPtr<CacheStream> getDataEntryStream(string::WideString identifier) const override;
  teCacheStatus validateDataEntry(string::WideString identifier,
                                  string::WideString fingerprint) const override;
  teCacheStatus updateDataEntry(string::WideString identifier, string::WideString fingerprint,
                                io::IDataReader* reader) override;
  teCacheStatus updateDataEntry(string::WideString identifier, string::WideString fingerprint,
                                void const* buffer, unsigned long size) override;
  teCacheStatus removeDataEntry(string::WideString identifier) override;
  unsigned long getDataEntryBytes(string::WideString identifier) const override;

  bool addSerializer(QueueableSerializer* job) override;
  bool removeSerializer(QueueableSerializer* job) override;
  void stopSerialization() override;

  // The folder and the container directory, as the container uses them.
  string::WideString _folder() const { return _oFolder; }
  string::WideString _containerPath() const { return _oContainerPath; }
  // Writes the pending entry changes to the index when forced or due;
  // answers whether the last batch that ran (the updates' when both ran) was
  // committed.
  bool _commitBatchedDataEntryChanges(bool force);

  ZNK_POOLED_ALLOCATION

 private:
  class _SharedTaskData;
  class _StreamReleasor;
  using _DataPtr = CacheDB::DataPtr;

  _DataPtr _findDataEntry(string::WideString const& identifier) const;
  teCacheStatus _addOrUpdateDataEntry(bool update, string::WideString const& identifier,
                                      string::WideString const& fingerprint, io::IDataReader* reader,
                                      void const* buffer, unsigned long size);
  bool _createEntryFile(string::WideString* path, layout::ScopedHandle* handle) const;
  string::WideString _recordVersion(bool update, _DataPtr const& row);
  bool _runBatch(bool updates);
  // Gives up every pending row and its file; the pending-map bit is held.
  void _dropPending();
  // Whether the index is usable, checking it again when it was not; the
  // second form with the pending-map bit held by the caller.
  bool _indexUsable();
  bool _indexUsableLocked();
  teCacheStatus _copyContent(int fd, io::IDataReader* reader, void const* buffer, unsigned long size,
                             unsigned long* bytes);
  bool _ownsFile(string::WideString const& path) const;
  void _removeEntryFile(string::WideString const& path) const;
  unsigned long volatile* _lockWord() const;

  memory::SharedPtr<CacheDB> _pDB;
  string::WideString _oIdentifier;
  string::WideString _oFingerprint;
  string::WideString _oFolder;
  string::WideString _oContainerPath;
  memory::SharedPtr<_SharedTaskData> _pTaskData;
  CacheDB::DataMap _oPendingAdds;
  CacheDB::DataMap _oPendingUpdates;
  double _dLastCommit;
  // False when the default folder could not be made safely: the container
  // then writes nothing, as if the folder were missing.
  bool _bFolderUsable;
  // Whether the index opened and holds a usable schema; guarded by the
  // pending-map bit after construction.
  bool _bIndexOpen;
};

}  // namespace quembral::platform::core::storage::cache
