#pragma once

#include <znk/export.h>
#include <znk/io/File.h>
#include <znk/io/IDataReadStream.h>
#include <znk/io/IDataWriteStream.h>
#include <znk/memory/PooledHeap.h>
#include <znk/string/WideString.h>

namespace quembral::platform::core {

// A temporary file with a unique name in the process-wide temporary folder
// ("/tmp/" until SetTempPath changes it), with one buffered output stream
// and any number of buffered input streams over it.
class ZNK_API TempFile {
 public:
  // A new empty file named folder + prefix ("QMBL_" when null or empty) +
  // six generated characters. The buffer size of its streams is the
  // request rounded up to 16384, 32768, 65536, 131072 or 262144 (a negative
  // request gives 65536). Throws Exception when no file can be created.
  static TempFile* Create(wchar_t* prefix, bool remove, long long bufferSize);

  // The folder must be an existing directory; "/" is appended unless it
  // ends with "/" or a backslash.
  static bool SetTempPath(string::WideString folder);

  __attribute__((visibility("hidden"))) TempFile(File const& file, io::IDataWriteStream* output, bool remove,
                                                 long long bufferSize);
  // Writes what the output stream still holds (a failure is reported and
  // dropped), then removes the file when asked to.
  ~TempFile();
  TempFile(TempFile const&) = delete;
  TempFile& operator=(TempFile const&) = delete;

  File& getFile();
  // The one open output stream (the first open empties the file); null when
  // the file cannot be opened for writing.
  io::IDataWriteStream* getOutputStream();
  // Writes what is buffered and deletes the output stream; IOException
  // "File write error" when the file could not take every byte (the stream
  // is gone all the same).
  void closeOutputStream();
  // Closes the output stream first (and throws as closeOutputStream does);
  // the new stream is not open yet and belongs to the caller.
  io::IDataReadStream* getInputStream();
  // The size on disk (buffered bytes not counted); throws Exception when the
  // file cannot be queried.
  long long getLength();
  bool truncateFile(unsigned long long length);

  long long _bufferSize() const { return _nBufferSize; }

  ZNK_POOLED_ALLOCATION

 private:
  File _oFile;
  io::IDataWriteStream* _pOutput;
  bool _bRemove;
  long long _nBufferSize;
};

}  // namespace quembral::platform::core
