#include <znk/storage/cache/CacheContainer.h>

#include <znk/exception/Exception.h>
#include <znk/io/FileDataReadStream.h>
#include <znk/io/FileSystem.h>
#include <znk/string/UTF8String.h>
#include <znk/uuid/ZNKUUID.h>

#include "core/ansi/infrastructure/LockedFile.h"
#include "core/infrastructure/storage/cache/CacheLayout.h"
#include "core/infrastructure/storage/cache/CacheNames.h"
#include "core/infrastructure/storage/cache/CacheSerializer.h"
#include "core/infrastructure/storage/cache/EntryFileWriter.h"
#include "core/io/infrastructure/CachedDataReadStream.h"
#include "core/platform/Clock.h"
#include "core/thread/infrastructure/AtomicLock.h"

#include <cerrno>
#include <cwchar>
#include <memory>
#include <string>

namespace quembral::platform::core::storage::cache {

using string::WideString;

namespace {

constexpr unsigned long kCopyBufferSize = 16384;
constexpr unsigned long kReadBufferCapacity = 262144;
constexpr std::size_t kBatchLimit = 2999;
constexpr double kCommitInterval = 15.0;
// Equal UUIDs are possible (generators seeded from the clock), so a taken
// name is answered with the next value, a bounded number of times.
constexpr int kNameAttempts = 16;
// A stream request that meets a version superseded under it looks again.
constexpr int kStreamAttempts = 3;

char const zDBFileName[] = "platform_cache_1_0.db";

std::wstring Text(WideString const& text) { return std::wstring(text.string(), text.length()); }

WideString Append(WideString const& a, wchar_t const* b) { return a.concat(WideString(b)); }

bool IsDefaultFolder(WideString const& folder) {
  return folder.length() == 0 || (folder.length() == 1 && folder.string()[0] == L' ');
}

double Now() { return clock::TicksToSeconds(clock::AbsoluteTime()); }

// The pending-map bit of the shared lock word. It is a plain spin lock, not
// recursive: nothing that takes it again may run while it is held.
class PendingLock {
 public:
  explicit PendingLock(unsigned long volatile* word) : _oLock(word, SerializerTaskData::kPendingMapBit) {}

 private:
  thread::AtomicORLock<unsigned long> _oLock;
};

// The lock file of one operation, released however the operation ends.
class LockFileGuard {
 public:
  explicit LockFileGuard(std::string path) : _sPath(std::move(path)) {}
  ~LockFileGuard() {
    if (_nLinkedTo != -1)
      layout::ReleaseLockLink(_sPath, _nLinkedTo);
    else
      layout::ReleaseLockFile(_sPath, &_oHandle);
  }
  layout::LockOutcome take(std::function<bool()> const& stillNeeded) {
    return layout::TakeLockFile(_sPath, &_oHandle, stillNeeded);
  }
  // The lock as a second name of a new file that stays open as fd until
  // this guard is gone (see layout::TakeLockLink).
  layout::LockOutcome takeAsLinkTo(std::string const& file, int fd, std::function<bool()> const& stillNeeded) {
    bool linked = false;
    layout::LockOutcome outcome = layout::TakeLockLink(_sPath, file, &_oHandle, &linked, stillNeeded);
    if (outcome == layout::LockOutcome::eTaken && linked) _nLinkedTo = fd;
    return outcome;
  }

 private:
  std::string _sPath;
  layout::ScopedHandle _oHandle;
  int _nLinkedTo = -1;
};

// A new version's file, open for writing, removed again unless the version
// was recorded.
class NewFileGuard {
 public:
  ~NewFileGuard() {
    if (!_sPath.empty()) layout::RemoveFile(_sPath);
  }
  void adopt(std::string path) { _sPath = std::move(path); }
  void keep() { _sPath.clear(); }
  std::string const& path() const { return _sPath; }
  layout::ScopedHandle* handle() { return &_oHandle; }

 private:
  std::string _sPath;
  layout::ScopedHandle _oHandle;
};

// Closes the host's reader on every way out of a copy, so that a retry with
// the same reader starts again from its beginning.
class ReaderCloser {
 public:
  explicit ReaderCloser(io::IDataReader& reader) : _rReader(reader) {}
  ~ReaderCloser() {
    if (!_bOpen) return;
    try {
      _rReader.closeForRead();
    } catch (...) {
      // The copy's own failure is the one that reaches the caller.
    }
  }
  ReaderCloser(ReaderCloser const&) = delete;
  ReaderCloser& operator=(ReaderCloser const&) = delete;
  void close() {
    _bOpen = false;
    _rReader.closeForRead();
  }

 private:
  io::IDataReader& _rReader;
  bool _bOpen = true;
};

teCacheStatus CopyFromReader(io::IDataWriter& writer, io::IDataReader& reader, unsigned long* bytes) {
  if (!reader.openForRead()) return eCacheFailed;
  ReaderCloser opened(reader);
  if (!writer.openForWrite()) return eCacheFailed;
  unsigned char buffer[kCopyBufferSize];
  while (reader.availableToRead()) {
    unsigned long n = reader.read(buffer, kCopyBufferSize);
    if (n == 0) break;  // only past the end
    if (writer.write(buffer, n) != n) return eCacheFailed;
    *bytes += n;
  }
  opened.close();
  // A failed final flush means the file does not hold what was read.
  return writer.closeForWrite() ? eCacheOK : eCacheFailed;
}

teCacheStatus CopyFromBuffer(io::IDataWriter& writer, void const* buffer, unsigned long size) {
  if (size == 0) return eCacheOK;  // the entry file exists already, empty
  if (!writer.openForWrite()) return eCacheFailed;
  if (writer.write(buffer, size) != size) return eCacheFailed;
  return writer.closeForWrite() ? eCacheOK : eCacheFailed;
}

// Stands in for a missing reader: it cannot be opened, so the add or update
// fails as with any reader that cannot, instead of storing an empty version.
class NoContentReader : public io::IDataReader {
 public:
  bool openForRead() override { return false; }
  bool closeForRead() override { return true; }
  bool availableToRead() const override { return false; }
  unsigned long read(void*, unsigned long) override { return 0; }
  bool fill(void*, unsigned long) override { return false; }
};

io::IDataReader* ContentOf(io::IDataReader* reader) {
  static NoContentReader none;  // holds no state, so one serves every thread
  return reader ? reader : &none;
}

WideString Supersede(CacheDB::DataPtr& slot, CacheDB::DataPtr const& row) {
  WideString old = slot->CacheFile;
  slot = row;
  return old;
}

}  // namespace

// The state shared with the serializer task: the job queue and the lock
// word whose pending-map bit guards the container's pending changes.
class CacheContainer::_SharedTaskData {
 public:
  CacheSerializerQueue _oQueue;
};

// Deleter of a handed-out stream: deletes the stream (closing the file) and
// then releases the shared lock on the file. It needs no container, so a
// stream may outlive the container that made it.
class CacheContainer::_StreamReleasor {
 public:
  explicit _StreamReleasor(io::FileHelper::Handle* handle) : _pHandle(handle) {}
  void operator()(io::IDataReadStream* stream) const {
    delete stream;
    io::FileSystem::FileUnlock(_pHandle);
  }

 private:
  io::FileHelper::Handle* _pHandle;
};

CacheContainer::CacheContainer(WideString identifier, WideString folder)
    : _oIdentifier(identifier), _dLastCommit(-1.0), _bFolderUsable(true), _bIndexOpen(false) {
  _pTaskData = memory::SharedPtr<_SharedTaskData>(new _SharedTaskData());
  std::string dbPath;
  if (IsDefaultFolder(folder)) {
    std::string path;
    _bFolderUsable = layout::MakeDefaultFolder(&path);
    _oFolder = WideString(string::UTF8String(path.c_str()));
    if (_bFolderUsable) dbPath = path + zDBFileName;
  } else {
    wchar_t last = folder.string()[folder.length() - 1];
    _oFolder = (last == L'/' || last == L'\\') ? folder : Append(folder, L"/");
    dbPath = ToUTF8(_oFolder) + zDBFileName;
  }
  _pDB = memory::SharedPtr<CacheDB>(new CacheDB(string::UTF8String(dbPath.c_str())));
  _bIndexOpen = _pDB->open();
  _oContainerPath = _oFolder.concat(TortureId(identifier));
}

CacheContainer::~CacheContainer() {
  _pTaskData->_oQueue.stopSerialization();
  _commitBatchedDataEntryChanges(true);
}

WideString CacheContainer::DatabaseFileName() { return WideString(string::UTF8String(zDBFileName)); }

unsigned long volatile* CacheContainer::_lockWord() const { return _pTaskData->_oQueue.lockWord(); }

bool CacheContainer::_ownsFile(WideString const& path) const {
  return layout::IsEntryPathOf(Text(_oContainerPath), Text(path));
}

void CacheContainer::_removeEntryFile(WideString const& path) const {
  if (_ownsFile(path)) layout::RemoveFile(ToUTF8(path));
}

// ---- container ----

teCacheStatus CacheContainer::validate(WideString fingerprint) const {
  std::unique_ptr<CacheDB::Container> row(_pDB->getContainer(_oIdentifier));
  if (!row) return eCacheAbsent;
  return row->Fingerprint == fingerprint ? eCacheOK : eCacheOtherFingerprint;
}

teCacheStatus CacheContainer::createContainerEntry(WideString fingerprint) {
  teCacheStatus r = validate(fingerprint);
  if (r != eCacheAbsent) return r;
  if (!_bFolderUsable) return eCacheFailed;
  LockFileGuard lock(ToUTF8(Append(_oContainerPath, L".lock")));
  auto outcome = lock.take([&] { return (r = validate(fingerprint)) == eCacheAbsent; });
  if (outcome == layout::LockOutcome::eNotNeeded) return r;
  if (outcome == layout::LockOutcome::eFailed) return eCacheFailed;
  r = validate(fingerprint);
  if (r != eCacheAbsent) return r;
  // An index that could not be opened cannot record the container.
  if (!_indexUsable()) return eCacheFailed;
  bool made = io::FileSystem::MakeDirectory(_oContainerPath.string()) == 1;
  {
    // Never inside a batch transaction of the shared connection: its
    // rollback would take the container row along.
    PendingLock pending(_lockWord());
    _pDB->addContainer(CacheDB::Container(_oIdentifier, fingerprint));
  }
  _oFingerprint = fingerprint;
  // A row that cannot be read back means the index is unusable: leave no
  // directory that would take entries no commit can keep.
  r = validate(fingerprint);
  if (r != eCacheAbsent) return r;
  if (made) io::FileSystem::RemoveDirectory(_oContainerPath.string());
  return eCacheFailed;
}

teCacheStatus CacheContainer::removeContainer() {
  stopSerialization();
  if (validate(_oFingerprint) == eCacheAbsent) return eCacheOK;
  LockFileGuard lock(ToUTF8(Append(_oContainerPath, L".lock")));
  auto outcome = lock.take([&] { return validate(_oFingerprint) != eCacheAbsent; });
  if (outcome == layout::LockOutcome::eNotNeeded) return eCacheOK;
  if (outcome == layout::LockOutcome::eFailed) return eCacheFailed;
  if (validate(_oFingerprint) == eCacheAbsent) return eCacheOK;
  std::unique_ptr<CacheDB::NameEnumeration> files;
  CacheDB::DataMap adds;
  CacheDB::DataMap updates;
  {
    // Files go only once the index no longer names them. The list and the
    // deletion are one write transaction, so rows that another process
    // commits meanwhile are listed too, and no batch of this container
    // slips in.
    PendingLock pending(_lockWord());
    files.reset(_pDB->_deleteContainerListingFiles(_oIdentifier));
    if (!files) return eCacheFailed;
    adds.swap(_oPendingAdds);
    updates.swap(_oPendingUpdates);
  }
  for (; files->valid(); files->next()) _removeEntryFile(files->current());
  for (auto const& [id, row] : adds) _removeEntryFile(row->CacheFile);
  for (auto const& [id, row] : updates) _removeEntryFile(row->CacheFile);
  io::FileSystem::RemoveDirectory(_oContainerPath.string());
  return eCacheOK;
}

WideString CacheContainer::getStoredFingerprint() const {
  std::unique_ptr<CacheDB::Container> row(_pDB->getContainer(_oIdentifier));
  return row ? row->Fingerprint : WideString(L"");
}

bool CacheContainer::updateFingerprint(WideString fingerprint) {
  _oFingerprint = fingerprint;
  PendingLock pending(_lockWord());  // as for the row of createContainerEntry
  return _pDB->updateContainer(CacheDB::Container(_oIdentifier, fingerprint));
}

// An index that another process held locked while this container was made
// is checked again (and its tables made) until it turns usable.
bool CacheContainer::_indexUsable() {
  PendingLock pending(_lockWord());
  return _indexUsableLocked();
}

bool CacheContainer::_indexUsableLocked() {
  if (!_bIndexOpen) _bIndexOpen = _pDB->_reopen();
  return _bIndexOpen;
}

// ---- entries ----

CacheContainer::_DataPtr CacheContainer::_findDataEntry(WideString const& identifier) const {
  PendingLock pending(_lockWord());
  auto a = _oPendingAdds.find(identifier);
  if (a != _oPendingAdds.end()) return a->second;
  auto u = _oPendingUpdates.find(identifier);
  if (u != _oPendingUpdates.end()) return u->second;
  return _DataPtr(_pDB->getData(identifier, _oIdentifier));
}

teCacheStatus CacheContainer::addDataEntry(WideString identifier, WideString fingerprint,
                                           io::IDataReader* reader) {
  return _addOrUpdateDataEntry(false, identifier, fingerprint, ContentOf(reader), nullptr, 0);
}

teCacheStatus CacheContainer::addDataEntry(WideString identifier, WideString fingerprint,
                                           void const* buffer, unsigned long size) {
  return _addOrUpdateDataEntry(false, identifier, fingerprint, nullptr, buffer, size);
}

teCacheStatus CacheContainer::updateDataEntry(WideString identifier, WideString fingerprint,
                                              io::IDataReader* reader) {
  return _addOrUpdateDataEntry(true, identifier, fingerprint, ContentOf(reader), nullptr, 0);
}

teCacheStatus CacheContainer::updateDataEntry(WideString identifier, WideString fingerprint,
                                              void const* buffer, unsigned long size) {
  return _addOrUpdateDataEntry(true, identifier, fingerprint, nullptr, buffer, size);
}

teCacheStatus CacheContainer::_addOrUpdateDataEntry(bool update, WideString const& identifier,
                                                    WideString const& fingerprint, io::IDataReader* reader,
                                                    void const* buffer, unsigned long size) {
  WideString existingFile;
  teCacheStatus early = eCacheOK;
  // Whether the add or update must still run; otherwise early holds the answer.
  auto needed = [&]() -> bool {
    _DataPtr e = _findDataEntry(identifier);
    if (e && (!update || e->Fingerprint == fingerprint)) {
      early = e->Fingerprint == fingerprint ? eCacheOK : eCacheOtherFingerprint;
      return false;
    }
    if (!e) {
      early = eCacheAbsent;
      return !update;
    }
    early = eCacheFailed;  // an update of a row naming a foreign file
    existingFile = e->CacheFile;
    return _ownsFile(existingFile);
  };
  if (!needed()) return early;
  if (!_bFolderUsable) return eCacheFailed;
  // An add has no file yet: its lock is named from the entry, inside the
  // container directory, so adds of different entries do not share one.
  std::string lockPath = update ? ToUTF8(Append(existingFile, L".lock"))
                                : ToUTF8(_oContainerPath) + "/" + EntryLockName(identifier);
  // The new version's file is made first, so the lock can be a second name
  // of it rather than a file of its own; the lock goes before the file.
  WideString newFile;
  NewFileGuard file;
  if (!_createEntryFile(&newFile, file.handle())) return eCacheFailed;
  file.adopt(ToUTF8(newFile));
  LockFileGuard lock(lockPath);
  auto outcome = lock.takeAsLinkTo(file.path(), file.handle()->get(), needed);
  if (outcome == layout::LockOutcome::eNotNeeded) return early;
  if (outcome == layout::LockOutcome::eFailed) return eCacheFailed;
  if (!needed()) return early;

  unsigned long bytes = 0;
  teCacheStatus r = _copyContent(file.handle()->get(), reader, buffer, size, &bytes);
  if (r != eCacheOK) return r;

  _DataPtr row(new CacheDB::Data(identifier, fingerprint, newFile, bytes, _oIdentifier));
  WideString oldFile = _recordVersion(update, row);
  file.keep();
  if (oldFile.length() != 0) _removeEntryFile(oldFile);
  _commitBatchedDataEntryChanges(false);
  return eCacheOK;
}

bool CacheContainer::_createEntryFile(WideString* path, layout::ScopedHandle* handle) const {
  ZNKUUID uuid;
  char const* name = uuid.uuid(false);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *path = _oContainerPath.concat(WideString(L"/"), WideString(string::UTF8String(name)));
    if (layout::CreateEntryFile(ToUTF8(*path), handle)) return true;
    if (errno != EEXIST) return false;
    name = uuid.next(false);
  }
  return false;
}

teCacheStatus CacheContainer::_copyContent(int fd, io::IDataReader* reader, void const* buffer, unsigned long size,
                                           unsigned long* bytes) {
  EntryFileWriter writer(fd);
  try {
    if (reader != nullptr) return CopyFromReader(writer, *reader, bytes);
    *bytes = size;
    return CopyFromBuffer(writer, buffer, size);
  } catch (PackagePermissionException&) {
    return eCachePermissionDenied;
  }
}

WideString CacheContainer::_recordVersion(bool update, _DataPtr const& row) {
  PendingLock pending(_lockWord());
  WideString const& id = row->Identifier;
  auto a = _oPendingAdds.find(id);
  if (a != _oPendingAdds.end()) {
    // Another add won the race: the same version is kept, another replaced.
    if (!update && a->second->Fingerprint == row->Fingerprint) return row->CacheFile;
    return Supersede(a->second, row);
  }
  if (!update) {
    _oPendingAdds.emplace(id, row);
    return WideString();
  }
  auto u = _oPendingUpdates.find(id);
  if (u != _oPendingUpdates.end()) return Supersede(u->second, row);
  // The index row's file goes once this update is committed.
  _oPendingUpdates.emplace(id, row);
  return WideString();
}

bool CacheContainer::_commitBatchedDataEntryChanges(bool force) {
  PendingLock pending(_lockWord());
  if (!force && _oPendingAdds.size() <= kBatchLimit && _oPendingUpdates.size() <= kBatchLimit) {
    double now = Now();
    if (_dLastCommit < 0) {
      _dLastCommit = now;  // the first call only starts the clock
      return false;
    }
    if (now - _dLastCommit < kCommitInterval) return false;
  }
  // The rows may reach the disk only after the files they name: the index
  // commits durably, so after a power loss a row could otherwise name a
  // torn file. Without that, the batch's rows are given up like lost ones.
  if (_oPendingAdds.empty() && _oPendingUpdates.empty()) {
    _dLastCommit = Now();
    return true;
  }
  if (!layout::SyncFileSystem(ToUTF8(_oContainerPath))) {
    _dropPending();
    _dLastCommit = Now();
    return false;
  }
  _indexUsableLocked();
  // The answer is that of the last batch run: when both run, the updates'
  // outcome replaces the adds'. Each batch removes the files of its own lost
  // rows, so nothing depends on the adds' outcome afterwards.
  bool result = true;
  if (!_oPendingAdds.empty()) result = _runBatch(false);
  if (!_oPendingUpdates.empty()) result = _runBatch(true);
  _dLastCommit = Now();
  return result;
}

void CacheContainer::_dropPending() {
  for (CacheDB::DataMap* map : {&_oPendingAdds, &_oPendingUpdates}) {
    for (auto const& [id, row] : *map) _removeEntryFile(row->CacheFile);
    map->clear();
  }
}

// One batch over a pending map, with the pending-map bit held by the caller.
// The files removed are those the index does not name afterwards: new
// versions that were not stored, and the versions that stored ones replaced.
bool CacheContainer::_runBatch(bool updates) {
  CacheDB::DataMap& map = updates ? _oPendingUpdates : _oPendingAdds;
  CacheDB::DataEnumeration* unreferenced = nullptr;
  bool result = updates ? _pDB->batchUpdateData(map, &unreferenced) : _pDB->batchAddData(map, &unreferenced);
  map.clear();
  if (unreferenced != nullptr) {
    for (; unreferenced->valid(); unreferenced->next()) {
      _DataPtr row = unreferenced->current();
      if (row) _removeEntryFile(row->CacheFile);
    }
    delete unreferenced;
  }
  return result;
}

memory::SharedPtr<ICacheContainer::CacheStream> CacheContainer::getDataEntryStream(WideString identifier) const {
  memory::SharedPtr<CacheStream> result(new CacheStream());
  result->eStatus = eCacheFailed;
  WideString tried;
  for (int attempt = 0; attempt < kStreamAttempts; ++attempt) {
    _DataPtr e = _findDataEntry(identifier);
    if (!e) {
      result->eStatus = eCacheAbsent;
      break;
    }
    // A row naming a file outside the directory, or a version that still
    // cannot be locked, is a failure.
    if (!_ownsFile(e->CacheFile) || (attempt != 0 && e->CacheFile == tried)) break;
    tried = e->CacheFile;
    // The stream reads through the descriptor that holds the lock, so it
    // reads the version locked here even when an update or removal unlinks
    // that file before the host opens the stream.
    io::FileHelper::Handle* handle = layout::LockEntryForRead(ToUTF8(tried), e->Bytes);
    if (handle == nullptr) continue;
    auto* file = new io::FileDataReadStream(tried.string(), 0);
    file->_readThrough(io::locked::Descriptor(*handle));
    auto* stream = new io::CachedDataReadStream(file, kReadBufferCapacity);
    result->pStream = memory::SharedPtr<io::IDataReadStream>(stream, _StreamReleasor(handle));
    result->eStatus = eCacheOK;
    break;
  }
  return result;
}

teCacheStatus CacheContainer::validateDataEntry(WideString identifier, WideString fingerprint) const {
  _DataPtr e = _findDataEntry(identifier);
  if (!e) return eCacheAbsent;
  return e->Fingerprint == fingerprint ? eCacheOK : eCacheOtherFingerprint;
}

unsigned long CacheContainer::getDataEntryBytes(WideString identifier) const {
  _DataPtr e = _findDataEntry(identifier);
  return e ? e->Bytes : 0;
}

teCacheStatus CacheContainer::removeDataEntry(WideString identifier) {
  WideString pendingFile;
  {
    PendingLock pending(_lockWord());
    for (CacheDB::DataMap* map : {&_oPendingAdds, &_oPendingUpdates}) {
      auto it = map->find(identifier);
      if (it == map->end()) continue;
      pendingFile = it->second->CacheFile;
      map->erase(it);
      break;
    }
  }
  if (pendingFile.length() != 0) _removeEntryFile(pendingFile);

  std::unique_ptr<CacheDB::Data> row(_pDB->getData(identifier, _oIdentifier));
  if (!row) return eCacheOK;
  if (!_ownsFile(row->CacheFile)) return eCacheFailed;
  LockFileGuard lock(ToUTF8(Append(row->CacheFile, L".lock")));
  auto outcome = lock.take([&] {
    row.reset(_pDB->getData(identifier, _oIdentifier));
    return row != nullptr;
  });
  if (outcome == layout::LockOutcome::eNotNeeded) return eCacheOK;
  if (outcome == layout::LockOutcome::eFailed) return eCacheFailed;
  {
    // Read and delete with no commit in between, so the file removed is the
    // one the deleted row named.
    PendingLock pending(_lockWord());
    row.reset(_pDB->getData(identifier, _oIdentifier));
    if (!row) return eCacheOK;
    if (!_ownsFile(row->CacheFile)) return eCacheFailed;
    // The file goes only once the index no longer names it.
    if (!_pDB->deleteData(identifier, _oIdentifier)) return eCacheFailed;
  }
  _removeEntryFile(row->CacheFile);
  return eCacheOK;
}

// ---- background jobs ----

bool CacheContainer::addSerializer(QueueableSerializer* job) { return _pTaskData->_oQueue.addSerializer(job); }

bool CacheContainer::removeSerializer(QueueableSerializer* job) { return _pTaskData->_oQueue.removeSerializer(job); }

void CacheContainer::stopSerialization() { _pTaskData->_oQueue.stopSerialization(); }

}  // namespace quembral::platform::core::storage::cache
