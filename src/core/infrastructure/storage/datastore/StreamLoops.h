#pragma once

// Whole-buffer moves over the byte-stream interfaces. Each stops when the
// stream answers that it can give or take nothing more, or when a call
// moves nothing although the stream still answers yes, which would
// otherwise loop forever.

#include <znk/io/IDataReader.h>
#include <znk/io/IDataWriter.h>

#include <algorithm>

namespace quembral::platform::core::storage::datastore {

template <typename Move>
unsigned long long MoveFully(unsigned long long size, Move move) {
  unsigned long long done = 0;
  while (done < size) {
    unsigned long const moved = move(done, size - done);
    if (moved == 0) break;
    done += std::min<unsigned long long>(moved, size - done);
  }
  return done;
}

inline unsigned long long ReadFully(io::IDataReader* reader, unsigned char* buffer, unsigned long long size) {
  return MoveFully(size, [&](unsigned long long done, unsigned long long rest) -> unsigned long {
    return reader->availableToRead() ? reader->read(buffer + done, rest) : 0;
  });
}

inline unsigned long long WriteFully(io::IDataWriter* writer, unsigned char const* buffer, unsigned long long size) {
  return MoveFully(size, [&](unsigned long long done, unsigned long long rest) -> unsigned long {
    return writer->availableToWrite() ? writer->write(buffer + done, rest) : 0;
  });
}

}  // namespace quembral::platform::core::storage::datastore
