/*
 * Carries out opening, closing, positioning and error raising on stdio files for the streams built
 * on them. Detach saves the position and closes a stream, and Reattach opens it again and returns
 * to that position; in between, savedPosition in the stream is the state that links the two. An
 * attachment can veto either step and is told the outcome in each case.
 */
#include "core/ansi/infrastructure/StdioFile.h"

#include "core/infrastructure/Report.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quembral::platform::core::io::stdio {

namespace {

// Translates an fopen mode for open: "rb+" gives O_RDWR, and "wb" gives O_WRONLY with O_CREAT and
// O_TRUNC. The truncation has to happen here because fdopen does not truncate.
int OpenFlags(char const* mode) {
  bool const update = std::strchr(mode, '+') != nullptr;
  if (mode[0] == 'r') return update ? O_RDWR : O_RDONLY;
  return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
}

FILE* OpenWithoutLinks(std::string const& path, char const* mode) {
  int const descriptor = ::open(path.c_str(), OpenFlags(mode) | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return nullptr;
  FILE* file = ::fdopen(descriptor, mode);
  // Until fdopen succeeds the descriptor has no other owner; afterwards fclose closes it.
  if (file == nullptr) ::close(descriptor);
  return file;
}

}  // namespace

FILE* Open(std::string const& path, char const* mode, bool noFollow) {
  return noFollow ? OpenWithoutLinks(path, mode) : OpenCloseOnExec(path, mode);
}

// "e": a program the host starts does not inherit the descriptor.
FILE* OpenCloseOnExec(std::string const& path, char const* mode) {
  // Appending "e" to an empty mode would turn it into "e", so the empty mode is passed on
  // unchanged.
  if (mode == nullptr || mode[0] == 0) return std::fopen(path.c_str(), "");
  return std::fopen(path.c_str(), (std::string(mode) + "e").c_str());
}

void ThrowReadError(char const* source, int line) {
  ZNK_THROW_AT(IOException, L"File read error", "read", source, line);
}

void ThrowWriteError(char const* source, int line) {
  ZNK_THROW_AT(IOException, L"File write error", "write", source, line);
}

bool Close(FILE*& file) {
  if (file == nullptr) return true;
  bool const closed = std::fclose(file) == 0;
  // fclose ends the FILE even when it reports an error, so the pointer is dropped in both cases
  // and a second Close does nothing.
  file = nullptr;
  return closed;
}

bool Flush(FILE* file) { return file != nullptr && std::fflush(file) == 0; }

long long Seek(FILE* file, long long offset, teStreamPosition origin) {
  if (file == nullptr) return -1;
  ::fseeko(file, static_cast<off_t>(offset), static_cast<int>(origin));
  return Tell(file);
}

long long Tell(FILE* file) { return file != nullptr ? static_cast<long long>(::ftello(file)) : -1; }

bool Available(FILE* file) { return file != nullptr && std::feof(file) == 0; }

bool Detach(IDataReader& stream, IDataAttachment* attachment, FILE* file, long long& savedPosition) {
  if (attachment != nullptr && !attachment->beforeDetach()) {
    attachment->afterDetach(false);
    return false;
  }
  // The position must be read before closeForRead, since the file can no longer be asked
  // afterwards.
  savedPosition = Tell(file);
  bool const closed = stream.closeForRead();
  if (!closed) savedPosition = -1;
  if (attachment != nullptr) attachment->afterDetach(closed);
  return closed;
}

// file is a reference so that the Seek below uses the pointer as it stands after openForRead; a
// copy would keep the value from before the reopening.
bool Reattach(IDataReader& stream, IDataAttachment* attachment, FILE* const& file,
              long long& savedPosition) {
  if (attachment != nullptr && !attachment->beforeReattach()) {
    attachment->afterReattach(false);
    return false;
  }
  bool const opened = stream.openForRead();
  if (opened) {
    // A saved position of -1 is refused and leaves the file at its start.
    Seek(file, savedPosition, eStreamBegin);
    // The saved position is used once. When the opening fails it is kept, so a later Reattach can
    // still return to it.
    savedPosition = -1;
  }
  if (attachment != nullptr) attachment->afterReattach(opened);
  return opened;
}

}  // namespace quembral::platform::core::io::stdio
