#pragma once

#include <znk/export.h>
#include <znk/io/IDataWriteStream.h>
#include <znk/memory/PooledHeap.h>

#include <cstdio>
#include <string>

namespace quembral::platform::core::io {

// Write-only file stream over the platform's buffered file ("wb": the first
// open creates or empties the file). Opens nothing when constructed.
class ZNK_API FileDataWriteStream : public IDataWriteStream {
 public:
  // The size hint is kept and has no effect.
  FileDataWriteStream(wchar_t const* path, unsigned long sizeHint);
  ~FileDataWriteStream() override;
  FileDataWriteStream(FileDataWriteStream const&) = delete;
  FileDataWriteStream& operator=(FileDataWriteStream const&) = delete;

  bool openForWrite() override;
  bool closeForWrite() override;
  bool availableToWrite() const override;
  unsigned long write(void const* buffer, unsigned long size) override;
  // False when the platform buffer could not be pushed to the file.
  bool commit(void const* buffer, unsigned long size) override;
  long long wseek(long long offset, teStreamPosition origin) override;
  long long wfind(long long offset, teStreamPosition origin) override;

  // Refuse a symbolic link at the file's name when opening; a new file is
  // private to the owner.
  void _refuseSymbolicLinks() { _bNoFollow = true; }

  // The constructor's size hint, kept as given.
  unsigned long _sizeHint() const { return _nSizeHint; }

  ZNK_POOLED_ALLOCATION

 private:
  FILE* _pFile;
  int _nDescriptor;
  std::string _sPath;
  unsigned long _nSizeHint;
  bool _bNoFollow;
};

}  // namespace quembral::platform::core::io
