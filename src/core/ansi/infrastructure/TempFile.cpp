#include <znk/io/FileDataReadStream.h>
#include <znk/io/FileDataWriteStream.h>
#include <znk/io/FileSystem.h>
#include <znk/io/TempFile.h>
#include <znk/thread/Mutex.h>

#include "core/ansi/infrastructure/PathText.h"
#include "core/infrastructure/Report.h"
#include "core/io/infrastructure/CachedDataReadStream.h"
#include "core/io/infrastructure/CachedDataWriteStream.h"

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quembral::platform::core {

namespace {

// The temporary folder in UTF-8 (empty means "/tmp/") and the mutex that
// guards every reading and writing of it.
struct TempFolder {
  std::string _sFolder;
  thread::Mutex _sMutex;
};

// The local static is built on first use, under the language's own guard, so it is ready even for
// calls made during static initialization.
TempFolder& Folder() {
  static TempFolder koFolder;
  return koFolder;
}

// Answers a copy taken under the lock, so a later SetTempPath cannot change the text while a name
// is built from it.
std::string CurrentFolder() {
  TempFolder& folder = Folder();
  thread::Mutex::ScopedLock lock(folder._sMutex);
  return folder._sFolder.empty() ? std::string("/tmp/") : folder._sFolder;
}

// Rounds up to a power of two between 16384 and 262144: 20000 gives 32768, 0 gives 16384 and
// 1000000 gives 262144. A negative request selects 65536.
long long BufferSize(long long requested) {
  if (requested < 0) return 65536;
  long long size = 16384;
  while (size < requested && size < 262144) size *= 2;
  return size;
}

int MakeUnique(std::string& name) {
  name += "XXXXXX";
  return ::mkostemp(name.data(), O_CLOEXEC);
}

}  // namespace

TempFile::TempFile(File const& file, io::IDataWriteStream* output, bool remove, long long bufferSize)
    : _oFile(file), _pOutput(output), _bRemove(remove), _nBufferSize(BufferSize(bufferSize)) {}

TempFile* TempFile::Create(wchar_t* prefix, bool remove, long long bufferSize) {
  bool const defaultPrefix = prefix == nullptr || prefix[0] == 0;
  std::string name = CurrentFolder() + (defaultPrefix ? std::string("QMBL_") : io::UTF8Path(prefix));
  int descriptor = MakeUnique(name);
  if (descriptor < 0 && defaultPrefix) {
    // The failed call may have altered the text, so the name is built afresh. Without a folder it
    // lands in the current directory; a caller's own prefix gets no such second try.
    name = "QMBL_";
    descriptor = MakeUnique(name);
  }
  if (descriptor < 0) ZNK_THROW(Exception, L"Failed to create temporary file");
  ::close(descriptor);
  return new TempFile(File(name.c_str()), nullptr, remove, bufferSize);
}

bool TempFile::SetTempPath(string::WideString folder) {
  std::wstring text = folder.string() != nullptr ? folder.string() : L"";
  // CurrentFolder's text is joined directly to the prefix, so it needs its separator: "/var/x"
  // becomes "/var/x/".
  if (!text.empty() && text.back() != L'/' && text.back() != L'\\') text += L'/';
  if (!io::FileSystem::IsDirectory(text.c_str())) return false;
  std::string const utf8 = io::UTF8Path(text.c_str());
  TempFolder& shared = Folder();
  thread::Mutex::ScopedLock lock(shared._sMutex);
  shared._sFolder = utf8;
  return true;
}

TempFile::~TempFile() {
  try {
    closeOutputStream();
  } catch (...) {
    // Reported where it was thrown; a destructor must not pass it on.
  }
  if (_bRemove) io::FileSystem::Remove(_oFile.name());
}

File& TempFile::getFile() { return _oFile; }

// The streams refuse a symbolic link at the file's name: in a shared folder
// another user could plant one there after the file was made.
io::IDataWriteStream* TempFile::getOutputStream() {
  // An existing stream is used again, but openForWrite is called each time. When that fails the
  // stream is dropped, so the next call starts with a new one.
  if (_pOutput == nullptr) {
    io::FileDataWriteStream* file = new io::FileDataWriteStream(_oFile.name(), 0);
    file->_refuseSymbolicLinks();
    _pOutput = new io::CachedDataWriteStream(file, static_cast<unsigned long>(_nBufferSize), true);
  }
  if (!_pOutput->openForWrite()) {
    delete _pOutput;
    _pOutput = nullptr;
  }
  return _pOutput;
}

// The stream is gone however its close ends. A close that answers false
// means the file lacks bytes the caller wrote, which must not pass unseen.
void TempFile::closeOutputStream() {
  if (_pOutput == nullptr) return;
  std::unique_ptr<io::IDataWriteStream> output(_pOutput);
  _pOutput = nullptr;
  if (!output->closeForWrite()) ZNK_THROW(IOException, L"File write error");
}

io::IDataReadStream* TempFile::getInputStream() {
  closeOutputStream();
  io::FileDataReadStream* file = new io::FileDataReadStream(_oFile.name(), 0);
  file->_refuseSymbolicLinks();
  return new io::CachedDataReadStream(file, static_cast<unsigned long>(_nBufferSize));
}

long long TempFile::getLength() {
  struct stat status;
  if (::stat(io::UTF8Path(_oFile.name()).c_str(), &status) != 0) {
    ZNK_THROW(Exception, L"Failed to get the tempfile length.");
  }
  return static_cast<long long>(status.st_size);
}

// A length beyond the present end extends the file with zero bytes.
bool TempFile::truncateFile(unsigned long long length) {
  int const descriptor = ::open(io::UTF8Path(_oFile.name()).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return false;
  bool const cut = ::ftruncate(descriptor, static_cast<off_t>(length)) == 0;
  ::close(descriptor);
  return cut;
}

}  // namespace quembral::platform::core
