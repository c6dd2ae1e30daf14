#include "core/infrastructure/storage/cache/CacheLayout.h"

#include "core/ansi/infrastructure/LockedFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quembral::platform::core::storage::cache::layout {

void ScopedHandle::reset() {
  if (_nFD != -1) {
    ::close(_nFD);
    _nFD = -1;
  }
}

bool SecureDirectory(std::string const& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return false;  // also refuses a symbolic link
  if (st.st_uid != ::geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool MakeDefaultFolder(std::string* folder) {
  // "/tmp/" itself is shared by design and is not checked.
  std::string path = "/tmp/Quembral";
  bool usable = SecureDirectory(path);
  path += "/platform";
  // After a failed level the && skips the deeper ones, so nothing is created below it, while path
  // still grows to the full folder text.
  usable = usable && SecureDirectory(path);
  path += "/cache";
  usable = usable && SecureDirectory(path);
  *folder = path + "/";
  return usable;
}

namespace {

int CreateExclusive(std::string const& path, int mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// The protocol over one way of making the lock's name; make() answers
// whether it made it, with errno set when not.
LockOutcome TakeName(std::string const& path, std::function<bool()> const& make,
                     std::function<bool()> const& stillNeeded) {
  if (make()) return LockOutcome::eTaken;
  if (errno != EEXIST) return LockOutcome::eFailed;
  RemoveFile(path);
  if (!stillNeeded()) return LockOutcome::eNotNeeded;
  if (make()) return LockOutcome::eTaken;
  if (errno == EEXIST) RemoveFile(path);
  return LockOutcome::eFailed;
}

// Errors of link() that mean the file system offers no hard links here.
bool NoHardLinks(int error) { return error == EPERM || error == ENOTSUP || error == EMLINK; }

}  // namespace

LockOutcome TakeLockFile(std::string const& path, ScopedHandle* handle,
                         std::function<bool()> const& stillNeeded) {
  return TakeName(
      path,
      [&] {
        *handle = CreateExclusive(path, 0700);
        return !handle->isInvalid();
      },
      stillNeeded);
}

LockOutcome TakeLockLink(std::string const& path, std::string const& target, ScopedHandle* handle, bool* linked,
                         std::function<bool()> const& stillNeeded) {
  return TakeName(
      path,
      [&] {
        *linked = ::link(target.c_str(), path.c_str()) == 0;
        // EEXIST goes back to TakeName with errno untouched and counts as a stale lock; only
        // errors that rule out a link lead to the file form.
        if (*linked || !NoHardLinks(errno)) return *linked;
        *handle = CreateExclusive(path, 0700);
        return !handle->isInvalid();
      },
      stillNeeded);
}

namespace {

bool SameFile(int fd, std::string const& path) {
  struct stat mine;
  struct stat named;
  // Inode numbers are unique only within one device, so both are compared; lstat keeps a symbolic
  // link from counting as its target.
  return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

}  // namespace

void ReleaseLockFile(std::string const& path, ScopedHandle* handle) {
  if (handle->isInvalid()) return;
  // Tested before reset(): while the descriptor is open its inode cannot be reused, so equal
  // numbers mean the same file.
  if (SameFile(handle->get(), path)) RemoveFile(path);
  handle->reset();
}

void ReleaseLockLink(std::string const& path, int targetFD) {
  if (targetFD != -1 && SameFile(targetFD, path)) RemoveFile(path);
}

bool CreateEntryFile(std::string const& path, ScopedHandle* handle) {
  int fd = CreateExclusive(path, 0666);
  if (fd == -1) return false;
  if (handle)
    *handle = fd;
  else
    ::close(fd);
  return true;
}

bool IsEntryPathOf(std::wstring const& directory, std::wstring const& path) {
  // For directory "/c", the path "/c/" has 3 characters and is refused, while "/c/a" has 4 and
  // goes on.
  if (directory.empty() || path.size() <= directory.size() + 1) return false;
  if (path.compare(0, directory.size(), directory) != 0 || path[directory.size()] != L'/') {
    return false;
  }
  std::wstring name = path.substr(directory.size() + 1);
  if (name == L"." || name == L"..") return false;
  // c_str() ends at the first NUL, so a name holding one would reach the system calls as a shorter
  // path.
  return name.find(L'/') == std::wstring::npos && name.find(L'\0') == std::wstring::npos;
}

io::FileHelper::Handle* LockEntryForRead(std::string const& path, unsigned long bytes) {
  struct stat status;
  int const fd = io::locked::Open(path, false, true, &status);
  if (fd == -1) return nullptr;
  unsigned long const size = static_cast<unsigned long>(status.st_size);
  bool const narrowed = size > 0xFFFFFFFFul && (size & 0xFFFFFFFFul) == bytes;
  if (size != bytes && !narrowed) {
    ::close(fd);
    return nullptr;
  }
  return io::locked::Lock(fd, false);
}

bool SyncFileSystem(std::string const& directory) {
  int const fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return false;
  bool const synced = ::syncfs(fd) == 0;
  ::close(fd);
  return synced;
}

void RemoveFile(std::string const& path) { ::unlink(path.c_str()); }

}  // namespace quembral::platform::core::storage::cache::layout
