#include <znk/io/FileHelper.h>
#include <znk/time/W3CTime.h>

#include "core/ansi/infrastructure/PathText.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quembral::platform::core::io {

namespace {

constexpr off_t kChunk = 33554432;
constexpr std::size_t kPiece = 1 << 20;

// Closes the descriptor on every way out.
struct Descriptor {
  int value = -1;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};

bool SameFile(struct stat const& a, struct stat const& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The source chunk is mapped; the destination is written from the map in
// pieces of 1 MiB. Mapping the destination too would make the kernel zero
// every new page before the copy overwrites it, and a store into a mapped
// page that the disk cannot hold raises SIGBUS, where a write answers an
// error.
bool CopyChunk(int source, int destination, off_t offset, std::size_t length) {
  void* in = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, source, offset);
  if (in == MAP_FAILED) return false;
  char const* const bytes = static_cast<char const*>(in);
  std::size_t done = 0;
  while (done < length) {
    std::size_t const piece = length - done < kPiece ? length - done : kPiece;
    ssize_t const written = ::pwrite(destination, bytes + done, piece, offset + static_cast<off_t>(done));
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  ::munmap(in, length);
  return done == length;
}

enum class KernelCopy { eDone, eFailed, eUnsupported };

// The kernel copies from cache to cache without a pass through this
// process. Kernels or file-system pairs that cannot do it say so before the
// first byte; the caller then copies through maps.
KernelCopy CopyInKernel(int source, int destination, off_t size) {
  off_t done = 0;
  while (done < size) {
    loff_t in = done;
    loff_t out = done;
    ssize_t const copied =
        ::copy_file_range(source, &in, destination, &out, static_cast<std::size_t>(size - done), 0);
    if (copied > 0) {
      done += copied;
      continue;
    }
    bool const unsupported = copied < 0 && done == 0 &&
                             (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP);
    return unsupported ? KernelCopy::eUnsupported : KernelCopy::eFailed;
  }
  return KernelCopy::eDone;
}

// Opens the destination without emptying it, so that a destination that is
// the source itself (or a hard link of it) is refused before any byte is
// lost; it is emptied only once it is known to be another file.
bool OpenDestination(std::string const& path, struct stat const& source, Descriptor& destination) {
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0 && SameFile(source, existing)) return false;
  // A new copy gets the source's permission bits, never more.
  destination.value = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, source.st_mode & 0777);
  if (destination.value < 0) return false;
  if (::fstat(destination.value, &existing) != 0 || SameFile(source, existing)) return false;
  // Only an old file needs emptying: cutting a new one to 0 would make the
  // file system push the whole copy to disk when it is closed.
  return existing.st_size == 0 || ::ftruncate(destination.value, 0) == 0;
}

}  // namespace

bool FileHelper::Copy(wchar_t const* from, wchar_t const* to) {
  Descriptor source;
  source.value = ::open(UTF8Path(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (source.value < 0) return false;
  struct stat status;
  // A directory opens read-only like a file but has no bytes to copy: refuse
  // it before the destination is emptied.
  if (::fstat(source.value, &status) != 0 || S_ISDIR(status.st_mode)) return false;
  Descriptor destination;
  if (!OpenDestination(UTF8Path(to), status, destination)) return false;
  off_t const size = status.st_size;
  if (size == 0) return true;
  KernelCopy const kernel = CopyInKernel(source.value, destination.value, size);
  if (kernel != KernelCopy::eUnsupported) return kernel == KernelCopy::eDone;
  // The destination takes the source's length first; a size the file may
  // not have fails here.
  if (::ftruncate(destination.value, size) != 0) return false;
  for (off_t offset = 0; offset < size; offset += kChunk) {
    std::size_t const length = static_cast<std::size_t>(size - offset < kChunk ? size - offset : kChunk);
    if (!CopyChunk(source.value, destination.value, offset, length)) return false;
  }
  return true;
}

W3CTime FileHelper::_getFileStamp(wchar_t const* path, bool modification) {
  W3CTime stamp;
  struct stat status;
  if (::stat(UTF8Path(path).c_str(), &status) != 0) return stamp;
  time_t const seconds = modification ? status.st_mtime : status.st_ctime;
  tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return stamp;
  // The zone in force at that instant, as the present time is stamped, so
  // a stamp from summer names the right instant too.
  long const offset = local.tm_gmtoff;
  stamp.setW3CTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                   static_cast<int>(offset / 3600), static_cast<int>((offset / 60) % 60), local.tm_sec);
  return stamp;
}

}  // namespace quembral::platform::core::io
