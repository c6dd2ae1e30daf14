#include <znk/exception/Exception.h>

namespace quembral::platform::core {

Exception::Exception(wchar_t const* message, char const* function, char const* file, unsigned int line)
    : _szFunction(function), _szFile(file), _nLine(line) {
  _setMessage(message);
}

Exception::Exception(Exception const& other)
    : _szFunction(other._szFunction), _szFile(other._szFile), _nLine(other._nLine) {
  _setMessage(other._szMessage);
}

Exception& Exception::operator=(Exception const& other) {
  if (this != &other) {
    _szFunction = other._szFunction;
    _szFile = other._szFile;
    _nLine = other._nLine;
    _setMessage(other._szMessage);
  }
  return *this;
}

// Out of line: the key function, so the vtable and typeinfo live once in the
// library and hosts catch every subclass as Exception.
Exception::~Exception() = default;

char const* Exception::type() const { return "{none}"; }

void Exception::_setMessage(wchar_t const* message) {
  unsigned n = 0;
  if (message != nullptr) {
    for (; n < kMaxMessage && message[n] != 0; ++n) _szMessage[n] = message[n];
  }
  _szMessage[n] = 0;
}

}  // namespace quembral::platform::core
