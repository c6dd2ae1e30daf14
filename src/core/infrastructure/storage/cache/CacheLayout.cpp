#include "core/infrastructure/storage/cache/CacheLayout.h"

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

}  // namespace

LockOutcome TakeLockFile(std::string const& path, ScopedHandle* handle,
                         std::function<bool()> const& stillNeeded) {
  *handle = CreateExclusive(path, 0700);
  if (!handle->isInvalid()) return LockOutcome::eTaken;
  if (errno != EEXIST) return LockOutcome::eFailed;
  RemoveFile(path);
  if (!stillNeeded()) return LockOutcome::eNotNeeded;
  *handle = CreateExclusive(path, 0700);
  if (!handle->isInvalid()) return LockOutcome::eTaken;
  if (errno == EEXIST) RemoveFile(path);
  return LockOutcome::eFailed;
}

void ReleaseLockFile(std::string const& path, ScopedHandle* handle) {
  if (handle->isInvalid()) return;
  struct stat mine;
  struct stat named;
  bool same = ::fstat(handle->get(), &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
              mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
  if (same) RemoveFile(path);
  handle->reset();
}

bool CreateEntryFile(std::string const& path) {
  int fd = CreateExclusive(path, 0666);
  if (fd == -1) return false;
  ::close(fd);
  return true;
}

bool IsEntryPathOf(std::wstring const& directory, std::wstring const& path) {
  if (directory.empty() || path.size() <= directory.size() + 1) return false;
  if (path.compare(0, directory.size(), directory) != 0 || path[directory.size()] != L'/') {
    return false;
  }
  std::wstring name = path.substr(directory.size() + 1);
  if (name == L"." || name == L"..") return false;
  return name.find(L'/') == std::wstring::npos && name.find(L'\0') == std::wstring::npos;
}

void RemoveFile(std::string const& path) { ::unlink(path.c_str()); }

}  // namespace quembral::platform::core::storage::cache::layout
