/*
 * Opens regular files, puts a non-waiting flock on them and lets stdio read through the same open
 * file. Open comes first, Lock then moves its descriptor into a handle, and ReadThrough works on
 * the descriptor that the handle carries as a pointer-sized number.
 */
#include "core/ansi/infrastructure/LockedFile.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quembral::platform::core::io::locked {

int Open(std::string const& path, bool exclusive, bool noFollow, struct stat* status) {
  // An exclusive lock opens for writing as well, so it needs write permission on the file.
  int const flags = (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0);
  int const descriptor = ::open(path.c_str(), flags);
  if (descriptor < 0) return -1;
  struct stat own;
  struct stat& info = status != nullptr ? *status : own;
  // The check is made on the open descriptor, not on the path, so it concerns the very file that
  // will be locked.
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return -1;
  }
  // Reads of the file later block as usual.
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return descriptor;
}

FileHelper::Handle* Lock(int descriptor, bool exclusive) {
  if (::flock(descriptor, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  return new FileHelper::Handle(HandleValue(descriptor));
}

int Descriptor(FileHelper::Handle const& handle) {
  // Going through intptr_t keeps the sign, so the -1 stored by HandleValue comes back as -1.
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle.get()));
}

void* HandleValue(int descriptor) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor)); }

FILE* ReadThrough(int descriptor) {
  int const copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  // The duplicate shares its file offset with descriptor, so this rewinds both. fclose on the
  // result closes only the duplicate.
  FILE* file = ::lseek(copy, 0, SEEK_SET) == 0 ? ::fdopen(copy, "rb") : nullptr;
  if (file == nullptr) ::close(copy);
  return file;
}

}  // namespace quembral::platform::core::io::locked
