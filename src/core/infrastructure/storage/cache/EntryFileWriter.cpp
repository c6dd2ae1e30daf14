/*
 * Opening and closing only flip a flag that gates writing; neither makes a system call on the
 * descriptor.
 */
#include "core/infrastructure/storage/cache/EntryFileWriter.h"

#include "core/infrastructure/Report.h"

#include <cerrno>
#include <unistd.h>

namespace quembral::platform::core::storage::cache {

bool EntryFileWriter::openForWrite() {
  _bOpen = _nFD != -1;
  return _bOpen;
}

bool EntryFileWriter::closeForWrite() {
  _bOpen = false;
  return true;
}

unsigned long EntryFileWriter::write(void const* buffer, unsigned long size) {
  if (!_bOpen) return 0;
  auto const* bytes = static_cast<unsigned char const*>(buffer);
  unsigned long done = 0;
  while (done < size) {
    ssize_t n = ::write(_nFD, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 must throw too, since done would not advance and the loop would spin.
    if (n <= 0) ZNK_THROW(IOException, L"File write error");
    done += static_cast<unsigned long>(n);
  }
  return done;
}

bool EntryFileWriter::commit(void const* buffer, unsigned long size) {
  // The count needs no check: a short write throws, and a closed writer makes the answer false.
  write(buffer, size);
  return _bOpen;
}

}  // namespace quembral::platform::core::storage::cache
