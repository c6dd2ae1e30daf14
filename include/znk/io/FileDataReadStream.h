#pragma once

#include <znk/export.h>
#include <znk/io/FileHelper.h>
#include <znk/io/IDataReadStream.h>
#include <znk/memory/PooledHeap.h>

#include <cstdio>
#include <string>

namespace quembral::platform::core::io {

// Read-only file stream over the platform's buffered file ("rb"), with an
// optional shared advisory lock taken on every open. Opens nothing when
// constructed.
class ZNK_API FileDataReadStream : public IDataReadStream {
 public:
  // The size hint is kept and has no effect.
  FileDataReadStream(wchar_t const* path, unsigned long sizeHint);
  ~FileDataReadStream() override;
  FileDataReadStream(FileDataReadStream const&) = delete;
  FileDataReadStream& operator=(FileDataReadStream const&) = delete;

  // Every later open, the reopen of reattachToRead included, takes a shared
  // lock without waiting on the descriptor the data is read through, and
  // fails when it cannot (or when the path names no regular file).
  void lockOnOpen();

  bool openForRead() override;
  bool closeForRead() override;
  bool availableToRead() const override;
  unsigned long read(void* buffer, unsigned long size) override;
  bool fill(void* buffer, unsigned long size) override;
  bool detachFromRead(IDataAttachment* attachment) override;
  bool reattachToRead(IDataAttachment* attachment) override;
  long long rseek(long long offset, teStreamPosition origin) override;
  long long rfind(long long offset, teStreamPosition origin) override;

  // Refuse a symbolic link at the file's name when opening (for files in
  // shared folders).
  void _refuseSymbolicLinks() { _bNoFollow = true; }

  // Read the file open as descriptor (the caller's, kept open and locked by
  // it for the stream's life) instead of opening the path: every open reads
  // that very file from its start, even once its name is gone or reused.
  void _readThrough(int descriptor) { _nThrough = descriptor; }

  // The constructor's size hint, kept as given.
  unsigned long _sizeHint() const { return _nSizeHint; }

  ZNK_POOLED_ALLOCATION

 private:
  FILE* _openLocked();

  FILE* _pFile;
  long long _nSavedPosition;
  bool _bLockOnOpen;
  FileHelper::Handle* _pLock;
  int _nDescriptor;
  std::string _sPath;
  unsigned long _nSizeHint;
  bool _bNoFollow;
  int _nThrough;
};

}  // namespace quembral::platform::core::io
