#pragma once

#include <znk/export.h>
#include <znk/io/IDataReadStream.h>
#include <znk/io/IDataStream.h>
#include <znk/io/IDataWriter.h>

namespace quembral::platform::core::storage::datastore {

// A store of variable-length byte records kept in chains of fixed-size
// blocks. A record's id is the index of its first block. The image (a
// 16-byte header, then the blocks) lives in memory or in a stream.
//
// No operation throws or reports. The store takes no lock of its own:
// callers that share one hold the object lock() returns around each use.
class ZNK_API IDataStore {
 public:
  // Deleting it releases the store's (recursive) mutex.
  class ZNK_API Lock {
   public:
    virtual ~Lock() {}
  };

  // No block: the end of a chain, an empty free list, a record not stored.
  // Exported writable for hosts that read it; the library itself compares
  // with the constant.
  static unsigned int BADOFF;

  virtual ~IDataStore() {}

  // The in-memory store writes its image where the writer stands and
  // answers true only when every byte went; a stream-backed store answers
  // false.
  virtual bool write(io::IDataWriter* writer) = 0;
  // The in-memory store replaces its image with the one the stream holds
  // from position 0, answering false (and keeping the old image) when the
  // stream does not open or does not hold a sound image.
  virtual bool read(io::IDataReadStream* stream) = 0;
  virtual Lock* lock() = 0;
  virtual void flush() = 0;
  virtual void version(unsigned int version) = 0;
  virtual unsigned int version() const = 0;
  // Bytes per block: the payload + 8.
  virtual unsigned int blksize() const = 0;
  // Length of the block area (the header not counted).
  virtual unsigned long long bytes() const = 0;
  // Bytes held by all records.
  virtual unsigned long long payload() = 0;
  // Bytes the store keeps in memory.
  virtual unsigned long long incore() = 0;
  // Share of the block area in free blocks, in whole percent.
  virtual unsigned long long free() = 0;
  // Cache hit rates in whole percent (0 for the in-memory store).
  virtual unsigned long long primary() = 0;
  virtual unsigned long long secondary() = 0;
  virtual unsigned int records() = 0;
  virtual bool dirty() const = 0;

  // A new record; BADOFF when length is 0 (or no block can be added).
  virtual unsigned int store(char const* data, unsigned int length) = 0;
  // The operations below act only on the id of a live record; any other id
  // answers as an id beyond the block area does (0, or for the partial
  // update the length not written).
  virtual unsigned int append(unsigned int id, char const* data, unsigned int length) = 0;
  virtual unsigned int update(unsigned int id, char const* data, unsigned int length, bool markDirty) = 0;
  // Overwrites from byte offset on without changing the size; answers the
  // bytes that lay beyond the record's end.
  virtual unsigned int update(unsigned int id, unsigned int offset, char const* data, unsigned int length,
                              bool markDirty) = 0;
  virtual unsigned int size(unsigned int id) = 0;
  virtual unsigned int read(unsigned int id, char* buffer, unsigned int length) = 0;
  virtual unsigned int erase(unsigned int id) = 0;
  // "<records> records, <kb> kb" on the standard error stream.
  virtual void trace() = 0;

  // With a stream: a store over it, which takes the stream over (grow and
  // initial unused); without: an in-memory store growing by grow bytes
  // (32768 for 0), the first growth initial bytes (grow for 0). Null, the
  // stream deleted, when the stream cannot be opened or holds no sound
  // header, or when a new store would get a payload of 0 or above 65527.
  static IDataStore* make(io::IDataStream* stream, unsigned short payload, unsigned int grow,
                          unsigned long long initial);
  // A copy of source's image, into the stream (taken over) or in memory.
  static IDataStore* clone(IDataStore* source, io::IDataStream* stream);
  // Same records (by id), sizes and bytes, and the same block-area length.
  static bool compare(IDataStore* a, IDataStore* b);
  // Deletes the store; null is ignored.
  static void destroy(IDataStore* store);
};

}  // namespace quembral::platform::core::storage::datastore
