#pragma once

// The on-disk side of the cache folder that needs no index: safe creation of
// the default folder, exclusive lock files, and the test that a path names a
// file of one container directory. Paths are UTF-8, as the system calls take
// them.

#include <znk/io/FileHelper.h>

#include <functional>
#include <string>

namespace quembral::platform::core::storage::cache::layout {

// Owner of one POSIX descriptor; -1 means none.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(int fd) : _nFD(fd) {}
  ScopedHandle(ScopedHandle const&) = delete;
  ScopedHandle& operator=(ScopedHandle const&) = delete;
  ~ScopedHandle() { reset(); }

  ScopedHandle& operator=(int fd) {
    reset();
    _nFD = fd;
    return *this;
  }
  bool isInvalid() const { return _nFD == -1; }
  int get() const { return _nFD; }
  // Hands the descriptor over to the caller; none is left here.
  int release() {
    int fd = _nFD;
    _nFD = -1;
    return fd;
  }
  void reset();

 private:
  int _nFD = -1;
};

// Makes one directory level with mode 0700 when it is missing, then accepts
// it only when it is a real directory (no symbolic link), owned by the
// effective user and writable by nobody else. Another local user who got to a
// shared path such as /tmp first must not be able to plant an index there.
bool SecureDirectory(std::string const& path);

// Builds the default folder "/tmp/Quembral/platform/cache/" level by level
// through SecureDirectory. Answers whether every level is usable; the folder
// text is set either way.
bool MakeDefaultFolder(std::string* folder);

enum class LockOutcome {
  eTaken,      // the lock file was created and the descriptor is held
  eFailed,     // it could not be created (twice present, or another error)
  eNotNeeded,  // a stale lock was cleared and the re-check said the work is done
};

// The lock-file protocol: an exclusive create with mode 0700. An existing lock
// file is taken as stale: it is removed, stillNeeded() is asked whether the
// operation must still run, and one more create is made. A second "exists"
// removes that file as well and fails.
LockOutcome TakeLockFile(std::string const& path, ScopedHandle* handle,
                         std::function<bool()> const& stillNeeded);

// The same protocol with the lock made as a second name (a hard link) of
// target, a file the caller has just created. The name is just as exclusive,
// but no inode is allocated and freed per lock: on file systems that avoid
// reusing freshly freed inodes (ext4 without a journal) a lock inode per
// operation makes every later create slower. *linked tells which form was
// taken: true for the link, released with ReleaseLockLink; false where the
// file system has no hard links and the lock is an exclusively created file
// as above, whose descriptor *handle then holds.
LockOutcome TakeLockLink(std::string const& path, std::string const& target, ScopedHandle* handle, bool* linked,
                         std::function<bool()> const& stillNeeded);

// Removes a lock taken as a link, but only while the path is still a name of
// the file open as targetFD (the descriptor stays open).
void ReleaseLockLink(std::string const& path, int targetFD);

// Closes the descriptor and removes the lock file, but only while the path
// still names the file this descriptor created: a contender that took the
// name over after a stale removal keeps its own lock.
void ReleaseLockFile(std::string const& path, ScopedHandle* handle);

// Creates a new entry file exclusively (never reusing an existing name, never
// following a link) and closes it again, or keeps it open in *handle when one
// is given. Answers false when the name exists or the file cannot be made.
bool CreateEntryFile(std::string const& path, ScopedHandle* handle = nullptr);

// Whether path names a plain member of the directory: directory + "/" + one
// name without "/" that is neither "." nor "..". Index rows naming anything
// else are never opened or removed.
bool IsEntryPathOf(std::wstring const& directory, std::wstring const& path);

// Opens an entry file under a shared advisory lock for a handed-out stream,
// which then reads through the handle's descriptor. Never waits and follows
// no link. Null for anything but a regular file, for a file that cannot be
// locked at once, and for one whose size is not the row's bytes: that file
// is not the version the row recorded (say, one torn by a power loss). A
// size of 4 GiB or more also matches its low 32 bits, as indexes written
// with 32-bit sizes hold them.
io::FileHelper::Handle* LockEntryForRead(std::string const& path, unsigned long bytes);

// Makes every file written so far on the file system that holds directory
// durable (one syncfs), so that an index COMMIT naming them follows their
// content onto the disk. False when the directory cannot be opened or the
// file system reports a write error.
bool SyncFileSystem(std::string const& directory);

// Removes a file, ignoring failure.
void RemoveFile(std::string const& path);

}  // namespace quembral::platform::core::storage::cache::layout
