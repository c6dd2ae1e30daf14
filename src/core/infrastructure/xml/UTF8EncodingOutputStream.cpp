/*
 * Collects wide text in one buffer and encodes it into a second one when the next piece no longer
 * fits, on flush() or when the target is let go. A piece as large as the buffer is encoded
 * straight from the caller's memory. The target may call flush() back while it is being written
 * to, so the pending count has to be right before each call to it.
 */
#include "core/infrastructure/xml/UTF8EncodingOutputStream.h"

#include "core/infrastructure/Report.h"
#include "core/infrastructure/xml/ChainReport.h"

#include <znk/string/StringAlgorithm.h>

#include <cstdlib>
#include <cstring>

namespace quembral::platform::core::xml {

namespace {

// The encoder writes at most 6 bytes per 4-byte character, plus a NUL.
unsigned long long EncodedRoom(unsigned long long wideBytes) { return wideBytes / 2 * 3 + 1; }

}  // namespace

UTF8EncodingOutputStream::UTF8EncodingOutputStream(ZNKCore::OutputStream* target, bool own, unsigned long size)
    : target(target),
      ownsTarget(own),
      bytesWritten(0),
      wideBuffer(static_cast<char*>(std::malloc(size == 0 ? 1 : size))),
      wideCapacity(size),
      wideUsed(0),
      utf8Buffer(static_cast<char*>(std::malloc(EncodedRoom(size)))),
      utf8Capacity(EncodedRoom(size)) {
  // The destructor does not run when a constructor throws, so both blocks are freed here; free()
  // accepts the null one.
  if (wideBuffer == nullptr || utf8Buffer == nullptr) {
    std::free(wideBuffer);
    std::free(utf8Buffer);
    ZNK_THROW(MemoryException, L"Memory allocation failed");
  }
}

UTF8EncodingOutputStream::~UTF8EncodingOutputStream() {
  try {
    detach();
  } catch (...) {
    ReportLostOutput();
  }
  std::free(wideBuffer);
  std::free(utf8Buffer);
}

void UTF8EncodingOutputStream::_encodeAndWrite(wchar_t const* text, unsigned long count, char* buffer) {
  unsigned long k = string::StringAlgorithm::EncodeUTF8(text, count, buffer, EncodedRoom(count));
  bytesWritten += k;
  target->write(buffer, k);
}

// The pending count is cleared before the target runs, so a target that
// calls back into flush() finds nothing left to push.
void UTF8EncodingOutputStream::_push() {
  if (wideUsed == 0) return;
  unsigned long n = static_cast<unsigned long>(wideUsed);
  wideUsed = 0;
  _encodeAndWrite(reinterpret_cast<wchar_t const*>(wideBuffer), n, utf8Buffer);
}

unsigned long UTF8EncodingOutputStream::write(void const* bytes, unsigned long count) {
  if (target == nullptr) ZNK_THROW(Exception, L"No stream to write to");
  // With a capacity of 4096 and 4000 bytes pending, a piece of 96 still fits exactly, while one of
  // 97 pushes the 4000 first and then starts the next batch.
  if (wideUsed + count <= wideCapacity) {
    std::memcpy(wideBuffer + wideUsed, bytes, count);
    wideUsed += count;
    return count;
  }
  _push();
  // utf8Buffer has room only for wideCapacity bytes of input, so a larger piece gets a block of
  // its own. The push above keeps the text in order.
  if (count >= wideCapacity) {
    char* large = static_cast<char*>(std::malloc(EncodedRoom(count)));
    if (large == nullptr) ZNK_THROW(MemoryException, L"Memory allocation failed");
    try {
      _encodeAndWrite(static_cast<wchar_t const*>(bytes), count, large);
    } catch (...) {
      std::free(large);
      throw;
    }
    std::free(large);
  } else {
    std::memcpy(wideBuffer, bytes, count);
    wideUsed = count;
  }
  return count;
}

void UTF8EncodingOutputStream::flush() {
  if (target == nullptr) ZNK_THROW(Exception, L"No stream to flush");
  _push();
}

// Without a target there is nowhere to push to; the text stays pending.
void UTF8EncodingOutputStream::_flush() {
  if (target != nullptr) _push();
}

void UTF8EncodingOutputStream::_release() noexcept {
  if (ownsTarget) delete target;
  target = nullptr;
  ownsTarget = false;
  bytesWritten = 0;
}

void UTF8EncodingOutputStream::detach() {
  if (target == nullptr) return;
  try {
    // _push() has already set the pending count to zero when the target throws, so the next target
    // does not receive the lost text.
    _push();
  } catch (...) {
    _release();
    throw;
  }
  _release();
}

void UTF8EncodingOutputStream::attach(ZNKCore::OutputStream* next, bool own) {
  // If this throws, next is not taken over and stays with the caller.
  detach();
  target = next;
  ownsTarget = next != nullptr && own;
}

}  // namespace quembral::platform::core::xml
