#include "core/infrastructure/xml/XMLEncodingOutputStream.h"

#include "core/infrastructure/Report.h"

#include <znk/string/StringAlgorithm.h>

#include <algorithm>
#include <cstdlib>

namespace quembral::platform::core::xml {

using string::StringAlgorithm;

XMLEncodingOutputStream::XMLEncodingOutputStream(ZNKCore::OutputStream* target, bool own, bool wide)
    : _pTarget(target), _bOwnsTarget(own), _bWide(wide), _nBytesWritten(0), _pScratch(nullptr), _nScratchCapacity(0) {}

XMLEncodingOutputStream::~XMLEncodingOutputStream() {
  detach();
  std::free(_pScratch);
}

// Grows geometrically and never shrinks, so later pieces reuse the buffer.
void XMLEncodingOutputStream::_reserve(unsigned long long needed) {
  if (needed <= _nScratchCapacity) return;
  char* grown = nullptr;
  unsigned long long capacity = needed;
  if (_pScratch != nullptr) {
    capacity = std::max(needed, 2 * _nScratchCapacity);
    grown = static_cast<char*>(std::realloc(_pScratch, capacity));
    if (grown == nullptr) {
      std::free(_pScratch);
      grown = static_cast<char*>(std::malloc(capacity));
    }
  } else {
    grown = static_cast<char*>(std::malloc(capacity));
  }
  _pScratch = grown;
  _nScratchCapacity = grown != nullptr ? capacity : 0;
  if (grown == nullptr) ZNK_THROW_AT(MemoryException, L"Failed to allocate buffer", "write", ZNK_SOURCE_PATH, __LINE__);
}

unsigned long XMLEncodingOutputStream::write(void const* bytes, unsigned long count) {
  if (_pTarget == nullptr) ZNK_THROW(Exception, L"No stream to write to");
  unsigned long k;
  if (_bWide) {
    auto const* text = static_cast<wchar_t const*>(bytes);
    _reserve(StringAlgorithm::EncodeXML(text, count, nullptr, 0) + sizeof(wchar_t));
    k = StringAlgorithm::EncodeXML(text, count, reinterpret_cast<wchar_t*>(_pScratch), _nScratchCapacity);
  } else {
    auto const* text = static_cast<char const*>(bytes);
    _reserve(StringAlgorithm::EncodeXML(text, count, nullptr, 0) + 1);
    k = StringAlgorithm::EncodeXML(text, count, _pScratch, _nScratchCapacity);
  }
  _nBytesWritten += k;
  return _pTarget->write(_pScratch, k);
}

void XMLEncodingOutputStream::flush() {
  if (_pTarget == nullptr) ZNK_THROW(Exception, L"No stream to flush");
  _pTarget->flush();
}

void XMLEncodingOutputStream::detach() {
  if (_pTarget == nullptr) return;
  if (_bOwnsTarget) delete _pTarget;
  _pTarget = nullptr;
  _bOwnsTarget = false;
  _nBytesWritten = 0;
}

void XMLEncodingOutputStream::attach(ZNKCore::OutputStream* target, bool own) {
  detach();
  _pTarget = target;
  _bOwnsTarget = target != nullptr && own;
}

}  // namespace quembral::platform::core::xml
