#pragma once

#include <znk/export.h>
#include <znk/io/IDataStream.h>
#include <znk/memory/PooledHeap.h>

#include <cstdio>
#include <string>

namespace quembral::platform::core::io {

// Read-write file stream over one platform file: mode "wb+" creates or
// empties the file, "rb+" opens an existing one; any other mode never opens.
// Reading and writing share one position, and callers seek before they
// change direction. Opens nothing when constructed.
class ZNK_API FileDataStream : public IDataStream {
 public:
  FileDataStream(wchar_t const* path, wchar_t const* mode, unsigned long sizeHint);
  ~FileDataStream() override;
  FileDataStream(FileDataStream const&) = delete;
  FileDataStream& operator=(FileDataStream const&) = delete;

  bool openForRead() override;
  bool closeForRead() override;
  bool availableToRead() const override;
  unsigned long read(void* buffer, unsigned long size) override;
  bool fill(void* buffer, unsigned long size) override;
  bool detachFromRead(IDataAttachment* attachment) override;
  // Reopens without emptying the file, also for a "wb+" stream.
  bool reattachToRead(IDataAttachment* attachment) override;
  long long rseek(long long offset, teStreamPosition origin) override;
  long long rfind(long long offset, teStreamPosition origin) override;

  bool open() override;
  bool close() override;
  bool truncate() override;

  long long wseek(long long offset, teStreamPosition origin) override;
  long long wfind(long long offset, teStreamPosition origin) override;
  bool openForWrite() override;
  bool closeForWrite() override;
  bool availableToWrite() const override;
  unsigned long write(void const* buffer, unsigned long size) override;
  // False when the platform buffer could not be pushed to the file.
  bool commit(void const* buffer, unsigned long size) override;

  // The constructor's size hint, kept as given.
  unsigned long _sizeHint() const { return _nSizeHint; }

  ZNK_POOLED_ALLOCATION

 private:
  FILE* _pFile;
  long long _nSavedPosition;
  unsigned long _nSizeHint;
  int _nDescriptor;
  std::string _sPath;
  std::string _sMode;
};

}  // namespace quembral::platform::core::io
