#pragma once

#include <znk/io/IDataReader.h>
#include <znk/io/StreamPosition.h>

#include <cstdio>
#include <string>

// The platform-file steps that the three file streams share. They answer
// states instead of throwing, so each stream throws with its own name.
namespace quembral::platform::core::io::stdio {

// mode is "rb", "wb", "rb+" or "wb+". With noFollow a symbolic link at the
// final name is refused, and new files are private to the owner.
FILE* Open(std::string const& path, char const* mode, bool noFollow);
// Closes and forgets the file; true also when there was none.
bool Close(FILE*& file);

// count is what the platform delivered; false when a short count came with
// the file's error indicator set. Inline: they sit on every transfer.
inline bool Read(FILE* file, void* buffer, unsigned long size, unsigned long& count) {
  count = file != nullptr ? std::fread(buffer, 1, size, file) : 0;
  return count == size || file == nullptr || std::ferror(file) == 0;
}
inline bool Write(FILE* file, void const* buffer, unsigned long size, unsigned long& count) {
  count = file != nullptr ? std::fwrite(buffer, 1, size, file) : 0;
  return count == size || file == nullptr || std::ferror(file) == 0;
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
