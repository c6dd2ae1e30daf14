#include "core/ansi/infrastructure/CrtFile.h"

#include "core/ansi/infrastructure/PathText.h"
#include "core/ansi/infrastructure/StdioFile.h"
#include "core/infrastructure/Report.h"

#include <cstdlib>
#include <sys/types.h>

namespace quembral::platform::core::io {

unsigned long CrtFileBuf::_roundBufferSize(long requested) {
  if (requested < 0) return 262144;
  // Doubles until the request fits or the cap is reached: 0 gives 256, 1000 gives 1024, and 300000
  // stops at 262144.
  unsigned long size = 256;
  while (size < static_cast<unsigned long>(requested) && size < 262144) size *= 2;
  return size;
}

CrtFileBuf::CrtFileBuf(wchar_t const* path, char const* mode, long bufferSize)
    : _pFile(stdio::OpenCloseOnExec(UTF8Path(path), mode)),
      _nBufferSize(_roundBufferSize(bufferSize)),
      _pPlatformBuffer(nullptr) {
  if (_pFile == nullptr) ZNK_THROW(Exception, L"Failed to open file");
  _pPlatformBuffer = static_cast<char*>(std::malloc(_nBufferSize));
  std::setvbuf(_pFile, _pPlatformBuffer, _IOFBF, _nBufferSize);
}

CrtFileBuf::~CrtFileBuf() { close(); }

bool CrtFileBuf::close() {
  if (_pFile == nullptr) return true;
  // fclose writes out what is still buffered, so a false answer can mean that earlier writes did
  // not reach the file.
  bool const closed = std::fclose(_pFile) == 0;
  _pFile = nullptr;
  // Only once the file is closed: its last flush still reads the buffer.
  std::free(_pPlatformBuffer);
  _pPlatformBuffer = nullptr;
  return closed;
}

FILE* CrtFileBuf::_file() {
  if (_pFile == nullptr) ZNK_THROW(Exception, L"No file currently open");
  return _pFile;
}

std::streamsize CrtFileBuf::xsgetn(char* s, std::streamsize n) {
  return static_cast<std::streamsize>(std::fread(s, 1, static_cast<std::size_t>(n), _file()));
}

std::streamsize CrtFileBuf::xsputn(char const* s, std::streamsize n) {
  return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), _file()));
}

int CrtFileBuf::sync() { return std::fflush(_file()) == 0 ? 0 : -1; }

// Reading and writing share the file's single position, so the open mode plays no part here.
CrtFileBuf::pos_type CrtFileBuf::seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) {
  int const whence = direction == std::ios_base::beg ? SEEK_SET : direction == std::ios_base::cur ? SEEK_CUR : SEEK_END;
  FILE* file = _file();
  if (::fseeko(file, static_cast<off_t>(offset), whence) != 0) return pos_type(off_type(-1));
  return pos_type(static_cast<off_type>(::ftello(file)));
}

CrtFileBuf::pos_type CrtFileBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace quembral::platform::core::io
