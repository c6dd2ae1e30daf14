/*
 * Answers questions about files and changes them through POSIX calls, with wide paths turned into
 * UTF-8 by UTF8Path just before the call and the outcome reduced to a bool or a small code.
 * Locking goes through the locked functions: FileLock hands out a heap-allocated handle that owns
 * the open descriptor, and FileUnlock takes that handle back, releases the lock and deletes it. A
 * handle deleted without FileUnlock still closes its descriptor in its destructor.
 */
#include <znk/io/FileSystem.h>
#include <znk/string/StringAlgorithm.h>

#include "core/ansi/infrastructure/LockedFile.h"
#include "core/ansi/infrastructure/PathText.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quembral::platform::core::io {

namespace {

// The file-type field decides, so devices, sockets and pipes are none of
// file, directory or link.
bool HasType(wchar_t const* path, mode_t type, bool followLinks) {
  std::string const text = UTF8Path(path);
  struct stat status;
  // stat reports the target of a link and so never yields S_IFLNK, which is why IsSymbolicLink
  // asks for lstat. A link to a directory therefore counts as both a directory and a link.
  int const result = followLinks ? ::stat(text.c_str(), &status) : ::lstat(text.c_str(), &status);
  return result == 0 && (status.st_mode & S_IFMT) == type;
}

}  // namespace

FileHelper::Handle::~Handle() {
  if (!isInvalid()) ::close(locked::Descriptor(*this));
}

// Descriptor 0 is a valid one, so only -1 means that there is nothing to close.
bool FileHelper::Handle::isInvalid() const noexcept { return locked::Descriptor(*this) == -1; }

bool FileSystem::Copy(wchar_t const* from, wchar_t const* to) { return FileHelper::Copy(from, to); }

// Purely textual: "a/b" in "/srv" gives "/srv/a/b", and "." or ".." parts stay as they are. A
// leading backslash counts as absolute too, and a null path gives an empty string.
string::WideString FileSystem::SystemCompletePath(wchar_t const* path) {
  if (path == nullptr) return string::WideString();
  if (path[0] == L'/' || path[0] == L'\\') return string::WideString(path);
  char directory[1024] = {};
  std::wstring completed;
  if (::getcwd(directory, sizeof directory - 1) != nullptr) {
    string::WideString const decoded = string::StringAlgorithm::UTF8Decode(directory);
    if (decoded.string() != nullptr) completed = decoded.string();
  }
  completed += L'/';
  completed += path;
  return string::WideString(completed.c_str());
}

// access follows links, so a link whose target is gone does not exist here, although
// IsSymbolicLink still answers true for it.
bool FileSystem::Exists(wchar_t const* path) { return ::access(UTF8Path(path).c_str(), F_OK) == 0; }

bool FileSystem::IsDirectory(wchar_t const* path) { return HasType(path, S_IFDIR, true); }

bool FileSystem::IsFile(wchar_t const* path) { return HasType(path, S_IFREG, true); }

bool FileSystem::IsSymbolicLink(wchar_t const* path) { return HasType(path, S_IFLNK, false); }

bool FileSystem::IsOther(wchar_t const* path) {
  return Exists(path) && !IsFile(path) && !IsDirectory(path) && !IsSymbolicLink(path);
}

bool FileSystem::Rename(wchar_t const* from, wchar_t const* to) {
  return std::rename(UTF8Path(from).c_str(), UTF8Path(to).c_str()) == 0;
}

// std::remove unlinks a file and removes a directory only when it is empty; RemoveDirectory relies
// on the latter.
bool FileSystem::Remove(wchar_t const* path) { return std::remove(UTF8Path(path).c_str()) == 0; }

bool FileSystem::RemoveDirectory(wchar_t const* path) { return Remove(path); }

// Answers 1 when the directory was created, 0 when the name is already taken, be it by a file, and
// 2 for other failures such as a missing parent. The umask narrows the 0777.
unsigned int FileSystem::MakeDirectory(wchar_t const* path) {
  if (::mkdir(UTF8Path(path).c_str(), 0777) == 0) return 1;
  return errno == EEXIST ? 0 : 2;
}

bool FileSystem::FileLock(wchar_t const* path, bool exclusive, FileHelper::Handle** handle) {
  return _fileLock(UTF8Path(path).c_str(), exclusive, handle);
}

bool FileSystem::_fileLock(char const* path, bool exclusive, FileHelper::Handle** handle) {
  int const descriptor = locked::Open(path, exclusive, false);
  if (descriptor < 0) return false;
  // Lock closes the descriptor itself when it fails, so closing it here as well would be a double
  // close. *handle is written only on success.
  FileHelper::Handle* lock = locked::Lock(descriptor, exclusive);
  if (lock == nullptr) return false;
  *handle = lock;
  return true;
}

bool FileSystem::FileUnlock(FileHelper::Handle* handle) {
  if (handle == nullptr) return false;
  bool released = true;
  if (!handle->isInvalid()) {
    int const descriptor = locked::Descriptor(*handle);
    // An explicit unlock ends the lock even while a duplicate made by ReadThrough is still open;
    // close alone would leave it held until the last duplicate is gone.
    released = ::flock(descriptor, LOCK_UN) == 0;
    ::close(descriptor);
    // Closed here, so the handle's destructor must not close it again.
    handle->_pValue = locked::HandleValue(-1);
  }
  delete handle;
  return released;
}

}  // namespace quembral::platform::core::io
