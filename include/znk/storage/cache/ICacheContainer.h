#pragma once

#include <znk/io/IDataReadStream.h>
#include <znk/io/IDataReader.h>
#include <znk/memory/PooledHeap.h>
#include <znk/memory/SharedPtr.h>
#include <znk/string/WideString.h>

namespace quembral::platform::core::storage::cache {

// Result codes of the cache container, unsigned 32-bit.
enum teCacheStatus : unsigned int {
  eCacheOK = 0,                // done; or present with the fingerprint given
  eCacheOtherFingerprint = 1,  // present with another fingerprint
  eCacheAbsent = 2,            // not present
  eCacheFailed = 3,            // a lock file, the entry file or the read lock cannot be made
  eCachePermissionDenied = 4,  // the content's source refused access while copying
};

// A versioned on-disk cache of byte blobs: one container of entries, each
// with an identifier and a fingerprint saying which version is cached.
class ICacheContainer {
 public:
  // What getDataEntryStream hands back: the entry's read stream (null unless
  // the status is eCacheOK), handed out unopened, and the status.
  struct CacheStream {
    memory::SharedPtr<io::IDataReadStream> pStream;
    teCacheStatus eStatus = eCacheAbsent;

    ZNK_POOLED_ALLOCATION
  };

  // A background job. The container owns every job it is given, runs it once
  // on a worker thread in the order queued, and deletes it.
  class QueueableSerializer {
   public:
    virtual ~QueueableSerializer() {}
    virtual void serialize() = 0;
  };

  virtual ~ICacheContainer() {}

  virtual teCacheStatus validate(string::WideString fingerprint) const = 0;
  virtual teCacheStatus createContainerEntry(string::WideString fingerprint) = 0;
  virtual teCacheStatus removeContainer() = 0;
  virtual string::WideString getStoredFingerprint() const = 0;
  virtual bool updateFingerprint(string::WideString fingerprint) = 0;

  virtual teCacheStatus addDataEntry(string::WideString identifier, string::WideString fingerprint,
                                     io::IDataReader* reader) = 0;
  virtual teCacheStatus addDataEntry(string::WideString identifier, string::WideString fingerprint,
                                     void const* buffer, unsigned long size) = 0;
  virtual memory::SharedPtr<CacheStream> getDataEntryStream(string::WideString identifier) const = 0;
  virtual teCacheStatus validateDataEntry(string::WideString identifier,
                                          string::WideString fingerprint) const = 0;
  virtual teCacheStatus updateDataEntry(string::WideString identifier, string::WideString fingerprint,
                                        io::IDataReader* reader) = 0;
  virtual teCacheStatus updateDataEntry(string::WideString identifier, string::WideString fingerprint,
                                        void const* buffer, unsigned long size) = 0;
  virtual teCacheStatus removeDataEntry(string::WideString identifier) = 0;
  virtual unsigned long getDataEntryBytes(string::WideString identifier) const = 0;

  virtual bool addSerializer(QueueableSerializer* job) = 0;
  virtual bool removeSerializer(QueueableSerializer* job) = 0;
  virtual void stopSerialization() = 0;
};

}  // namespace quembral::platform::core::storage::cache
