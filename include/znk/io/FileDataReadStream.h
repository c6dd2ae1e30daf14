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

  // Every later open, the reopen of reattachToRead included, first takes a
  // shared lock without waiting and fails when it cannot.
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

  // The constructor's size hint, kept as given.
  unsigned long _sizeHint() const { return _nSizeHint; }

  ZNK_POOLED_ALLOCATION

 private:
  FILE* _pFile;
  long long _nSavedPosition;
  bool _bLockOnOpen;
  FileHelper::Handle* _pLock;
  int _nDescriptor;
  std::string _sPath;
  unsigned long _nSizeHint;
  bool _bNoFollow;
};

}  // namespace quembral::platform::core::io
