/*
 * Escapes each piece into a scratch buffer and passes it to the target within the same write()
 * call. The buffer is kept between calls and belongs to this object, while the target is deleted
 * only if it was attached as owned. Since nothing is pending, detach() has no text to push.
 */
#include "core/infrastructure/xml/XMLEncodingOutputStream.h"

#include "core/infrastructure/Report.h"

#include <znk/string/StringAlgorithm.h>

#include <algorithm>
#include <cstdlib>

namespace quembral::platform::core::xml {

using string::StringAlgorithm;

XMLEncodingOutputStream::XMLEncodingOutputStream(ZNKCore::OutputStream* target, bool own, bool wide)
    : target(target), ownsTarget(own), wide(wide), bytesWritten(0), scratch(nullptr), scratchCapacity(0) {}

XMLEncodingOutputStream::~XMLEncodingOutputStream() {
  detach();
  std::free(scratch);
}

// Grows geometrically and never shrinks, so later pieces reuse the buffer.
void XMLEncodingOutputStream::_reserve(unsigned long long needed) {
  if (needed <= scratchCapacity) return;
  char* grown = nullptr;
  unsigned long long capacity = needed;
  if (scratch != nullptr) {
    // A capacity of 100 and a need of 120 give 200, while a need of 500 gives 500.
    capacity = std::max(needed, 2 * scratchCapacity);
    grown = static_cast<char*>(std::realloc(scratch, capacity));
    // A failed realloc leaves the old block allocated. Its text is no longer needed, so it is
    // freed to make room for a second try.
    if (grown == nullptr) {
      std::free(scratch);
      grown = static_cast<char*>(std::malloc(capacity));
    }
  } else {
    grown = static_cast<char*>(std::malloc(capacity));
  }
  // Both fields are set before the throw, so that neither the destructor nor a later write() meets
  // the freed block.
  scratch = grown;
  scratchCapacity = grown != nullptr ? capacity : 0;
  if (grown == nullptr) ZNK_THROW_AT(MemoryException, L"Failed to allocate buffer", "write", ZNK_SOURCE_PATH, __LINE__);
}

unsigned long XMLEncodingOutputStream::write(void const* bytes, unsigned long count) {
  if (target == nullptr) ZNK_THROW(Exception, L"No stream to write to");
  unsigned long k;
  if (wide) {
    auto const* text = static_cast<wchar_t const*>(bytes);
    // The call without a buffer only measures; the second one writes. The extra character leaves
    // room for a terminator.
    _reserve(StringAlgorithm::EncodeXML(text, count, nullptr, 0) + sizeof(wchar_t));
    k = StringAlgorithm::EncodeXML(text, count, reinterpret_cast<wchar_t*>(scratch), scratchCapacity);
  } else {
    auto const* text = static_cast<char const*>(bytes);
    _reserve(StringAlgorithm::EncodeXML(text, count, nullptr, 0) + 1);
    k = StringAlgorithm::EncodeXML(text, count, scratch, scratchCapacity);
  }
  bytesWritten += k;
  // The answer counts escaped bytes, so it can be larger than count.
  return target->write(scratch, k);
}

void XMLEncodingOutputStream::flush() {
  if (target == nullptr) ZNK_THROW(Exception, L"No stream to flush");
  target->flush();
}

void XMLEncodingOutputStream::detach() {
  if (target == nullptr) return;
  if (ownsTarget) delete target;
  target = nullptr;
  ownsTarget = false;
  bytesWritten = 0;
}

void XMLEncodingOutputStream::attach(ZNKCore::OutputStream* next, bool own) {
  detach();
  target = next;
  ownsTarget = next != nullptr && own;
}

}  // namespace quembral::platform::core::xml
