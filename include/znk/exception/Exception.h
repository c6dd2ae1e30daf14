#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core {

// Base of every exception the library throws: a self-contained record of a
// wide message (at most 511 characters), the throwing function, the source
// path from src/ on and the line.
class ZNK_API Exception {
 public:
  static constexpr unsigned kMaxMessage = 511;

  Exception(wchar_t const* message, char const* function, char const* file, unsigned int line);
  Exception(Exception const& other);
  Exception& operator=(Exception const& other);
  virtual ~Exception();

  virtual char const* type() const;

  wchar_t const* message() const { return _szMessage; }
  char const* function() const { return _szFunction; }
  char const* file() const { return _szFile; }
  unsigned int line() const { return _nLine; }

  ZNK_POOLED_ALLOCATION

 private:
  // Only the constructors and the assignment use it.
  [[gnu::visibility("hidden")]] void _setMessage(wchar_t const* message);

  wchar_t _szMessage[kMaxMessage + 1];
  char const* _szFunction;
  char const* _szFile;
  unsigned int _nLine;
};

// Subclasses add no data; each answers its class name from one marker.
class IOException : public Exception {
 public:
  using Exception::Exception;
  virtual char const* IO() const { return "IOException"; }
};

class NotImplementedException : public Exception {
 public:
  using Exception::Exception;
  virtual char const* NotImplemented() const { return "NotImplementedException"; }
};

class MemoryException : public Exception {
 public:
  using Exception::Exception;
  virtual char const* Memory() const { return "MemoryException"; }
};

class ContractException : public Exception {
 public:
  using Exception::Exception;
  virtual char const* Contract() const { return "ContractException"; }
};

class PreconditionException : public ContractException {
 public:
  using ContractException::ContractException;
  virtual char const* Precondition() const { return "PreconditionException"; }
};

class PostconditionException : public ContractException {
 public:
  using ContractException::ContractException;
  virtual char const* Postcondition() const { return "PostconditionException"; }
};

class PackageException : public Exception {
 public:
  using Exception::Exception;
};

class PackagePermissionException : public PackageException {
 public:
  using PackageException::PackageException;
};

}  // namespace quembral::platform::core
