#pragma once

#include <znk/io/IDataReader.h>
#include <znk/io/StreamPosition.h>

#include <cstdio>
#include <string>

// The platform-file steps that the three file streams share. Only the
// transfers throw, and they throw in the name of the stream that calls them.
namespace quembral::platform::core::io::stdio {

// mode is "rb", "wb", "rb+" or "wb+". With noFollow a symbolic link at the
// final name is refused, and new files are private to the owner. Every
// descriptor is opened close-on-exec.
FILE* Open(std::string const& path, char const* mode, bool noFollow);
// std::fopen with any mode, close-on-exec; an empty or missing mode stays one
// that the platform refuses.
FILE* OpenCloseOnExec(std::string const& path, char const* mode);
// Closes and forgets the file; true also when there was none.
bool Close(FILE*& file);

// Raise "File read error" or "File write error" as the failure of the
// stream whose source (from src/ on) and line are given.
[[noreturn]] void ThrowReadError(char const* source, int line);
[[noreturn]] void ThrowWriteError(char const* source, int line);

// One platform call with the caller's buffer; a short count with the file's
// error indicator set throws. Inline: they sit on every transfer.
inline unsigned long Read(FILE* file, void* buffer, unsigned long size, char const* source, int line) {
  if (file == nullptr) return 0;
  unsigned long const count = std::fread(buffer, 1, size, file);
  if (count != size && std::ferror(file) != 0) ThrowReadError(source, line);
  return count;
}
inline unsigned long Write(FILE* file, void const* buffer, unsigned long size, char const* source, int line) {
  if (file == nullptr) return 0;
  unsigned long const count = std::fwrite(buffer, 1, size, file);
  if (count != size && std::ferror(file) != 0) ThrowWriteError(source, line);
  return count;
}
bool Flush(FILE* file);
// A refused seek leaves the position as it was; -1 without a file.
long long Seek(FILE* file, long long offset, teStreamPosition origin);
long long Tell(FILE* file);
// Open and no read has met the end yet.
bool Available(FILE* file);

// The detach and reattach protocol around the stream's own close and open
// (called through the stream's table); savedPosition is the stream's field.
bool Detach(IDataReader& stream, IDataAttachment* attachment, FILE* file, long long& savedPosition);
bool Reattach(IDataReader& stream, IDataAttachment* attachment, FILE* const& file,
              long long& savedPosition);

}  // namespace quembral::platform::core::io::stdio
