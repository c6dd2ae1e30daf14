/*
 * Generates, steps, formats, parses and compares 16-byte identifiers. The holder creates its
 * implementation on first use, so merely reading an empty holder gives it a fresh value from the
 * clock and rand(). Text and raw bytes are returned through one buffer per implementation, so a
 * later call on the same holder overwrites what an earlier pointer shows. Copies clone the value
 * and share nothing.
 */
#include <znk/uuid/ZNKUUID.h>

#include <znk/string/StringAlgorithm.h>

#include "core/infrastructure/Report.h"
#include "core/infrastructure/UUIDImpl.h"
#include "core/platform/Clock.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace quembral::platform::core {

namespace {

// Value byte of each text pair, in text order (GUID order: the first three
// groups are little-endian words).
constexpr int kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr int kTextLength = 36;

bool IsDashPosition(int i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Accepts both letter cases, though Format writes upper case only; -1 marks a character that is no
// hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// ---- ZNKUUIDImpl_ANSI

ZNKUUIDImpl_ANSI::ZNKUUIDImpl_ANSI() : _pBuffer(nullptr), _aValue{} {
  // Every holder's first value reseeds the process's generator.
  std::srand(static_cast<unsigned>(clock::AbsoluteTime() & 0xFFFFFFFFu));
  _generate();
}

// The buffer is not copied: the clone makes its own on demand, so the two destructors never free
// the same block. Copying does not reseed rand().
ZNKUUIDImpl_ANSI::ZNKUUIDImpl_ANSI(ZNKUUIDImpl_ANSI const& other) : ZNKUUIDImpl(), _pBuffer(nullptr) {
  std::memcpy(_aValue, other._aValue, sizeof _aValue);
}

ZNKUUIDImpl_ANSI::~ZNKUUIDImpl_ANSI() { delete[] _pBuffer; }

// The high half of t goes to bytes 0 to 3 and the low half to bytes 4 to 7, lowest byte first; the
// top four bits of t are dropped. For t = 0x0123456789ABCDEF the bytes are 23 11 67 45 EF CD AB
// 89, which Format prints as 45671123-CDEF-89AB.
void ZNKUUIDImpl_ANSI::Layout(std::uint64_t t, int r1, int r2, int r3, int r4, unsigned char* value) {
  value[0] = static_cast<unsigned char>(t >> 48);
  value[1] = static_cast<unsigned char>(0x10 | ((t >> 56) & 0x0F));
  value[2] = static_cast<unsigned char>(t >> 32);
  value[3] = static_cast<unsigned char>(t >> 40);
  for (int i = 0; i < 4; ++i) value[4 + i] = static_cast<unsigned char>(t >> (8 * i));
  value[8] = static_cast<unsigned char>(r1);
  // The top two bits are fixed at binary 10, leaving six for r1.
  value[9] = static_cast<unsigned char>(0x80 | ((r1 >> 8) & 0x3F));
  // The three parts overlap and are ORed.
  std::uint64_t x = (static_cast<std::uint64_t>(static_cast<unsigned>(r2)) << 32) |
                    (static_cast<std::uint64_t>(static_cast<unsigned>(r3)) << 16) | static_cast<unsigned>(r4);
  // Only the low 48 bits of x are kept, lowest byte first: r2 = 1, r3 = 2, r4 = 3 give 03 00 02 00
  // 01 00.
  for (int i = 0; i < 6; ++i) value[10 + i] = static_cast<unsigned char>(x >> (8 * i));
}

void ZNKUUIDImpl_ANSI::_generate() {
  std::uint64_t t = clock::AbsoluteTime();
  int r1 = std::rand();
  int r2 = std::rand();
  int r3 = std::rand();
  int r4 = std::rand();
  Layout(t, r1, r2, r3, r4, _aValue);
}

// The caller's text must hold at least 37 characters.
void ZNKUUIDImpl_ANSI::Format(unsigned char const* value, char* text) {
  static char const kDigits[] = "0123456789ABCDEF";
  char* out = text;
  for (int pair = 0; pair < 16; ++pair) {
    // The output position itself tells where a dash is due, so it must be tested before the pair
    // is written.
    if (IsDashPosition(static_cast<int>(out - text))) *out++ = '-';
    unsigned char b = value[kTextOrder[pair]];
    *out++ = kDigits[b >> 4];
    *out++ = kDigits[b & 0x0F];
  }
  *out = 0;
}

// Checks the whole text before storing a byte, so value is untouched when the answer is false.
bool ZNKUUIDImpl_ANSI::Parse(char const* text, unsigned char* value) {
  if (text == nullptr) return false;
  // Exactly 36 bytes up to the NUL; never reads beyond the 37th.
  for (int i = 0; i < kTextLength; ++i) {
    char c = text[i];
    if (c == 0) return false;
    if (IsDashPosition(i) ? c != '-' : HexValue(c) < 0) return false;
  }
  if (text[kTextLength] != 0) return false;
  char const* in = text;
  for (int pair = 0; pair < 16; ++pair) {
    // The first pass admitted dashes only at their four positions, so skipping one here cannot
    // misalign the pairs.
    if (*in == '-') ++in;
    value[kTextOrder[pair]] = static_cast<unsigned char>(HexValue(in[0]) << 4 | HexValue(in[1]));
    in += 2;
  }
  return true;
}

// Allocated once, zeroed, and kept until the destructor; callers must not free it.
char* ZNKUUIDImpl_ANSI::_buffer() {
  if (_pBuffer == nullptr) _pBuffer = new char[kBufferSize]();
  return _pBuffer;
}

ZNKUUIDImpl* ZNKUUIDImpl_ANSI::clone() const { return new ZNKUUIDImpl_ANSI(*this); }

char const* ZNKUUIDImpl_ANSI::uuid(bool base64) {
  char* text = _buffer();
  if (!base64) {
    Format(_aValue, text);
    return text;
  }
  unsigned long n = string::StringAlgorithm::EncodeBase64(_aValue, sizeof _aValue, text, kBufferSize);
  // Keeps the terminator inside the buffer: a count of 64 or more puts it in the last byte, 63.
  text[n < kBufferSize ? n : kBufferSize - 1] = 0;
  return text;
}

void ZNKUUIDImpl_ANSI::_step() {
  // Count up from byte 3 to byte 0 without wrapping a byte back to 0; byte 0
  // stops at 254, and past that a fresh value is drawn (without reseeding).
  static int const kOrder[4] = {3, 2, 1, 0};
  for (int i : kOrder) {
    // A full byte is passed over and stays full: with byte 3 at 255 and byte 2 at 7, this step and
    // the following ones raise byte 2.
    if (_aValue[i] < (i == 0 ? 254 : 255)) {
      ++_aValue[i];
      return;
    }
  }
  _generate();
}

char const* ZNKUUIDImpl_ANSI::next(bool base64) {
  _step();
  return uuid(base64);
}

// A null or differently typed other answers 1, so it counts as neither equal nor greater.
int ZNKUUIDImpl_ANSI::compare(ZNKUUIDImpl const* other) const {
  auto const* o = dynamic_cast<ZNKUUIDImpl_ANSI const*>(other);
  if (o == nullptr) return 1;
  int d = std::memcmp(_aValue, o->_aValue, sizeof _aValue);  // unsigned bytes, byte 0 first
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// Reads exactly 16 bytes without checking them; text already in the buffer stays until the next
// formatting call.
void ZNKUUIDImpl_ANSI::uuid(char const* bytes) { std::memcpy(_aValue, bytes, sizeof _aValue); }

char const* ZNKUUIDImpl_ANSI::uuidBytes() {
  char* bytes = _buffer();
  std::memcpy(bytes, _aValue, sizeof _aValue);
  return bytes;
}

// ---- ZNKUUID

ZNKUUID::ZNKUUID(ZNKUUID const& other) : _pImpl(other._pImpl ? other._pImpl->clone() : nullptr) {}

ZNKUUID::~ZNKUUID() { delete _pImpl; }

ZNKUUID& ZNKUUID::operator=(ZNKUUID const& other) {
  if (this != &other) {
    // Clone before deleting, so a throw leaves this holder with its old value.
    ZNKUUIDImpl* copy = other._pImpl ? other._pImpl->clone() : nullptr;
    delete _pImpl;
    _pImpl = copy;
  }
  return *this;
}

// Both parameters serve only the exception.
ZNKUUIDImpl* ZNKUUID::_value(char const* function, unsigned int line) {
  if (_pImpl != nullptr) return _pImpl;
  void* memory = memory::PooledHeap::malloc(sizeof(ZNKUUIDImpl_ANSI));
  if (memory == nullptr)
    ZNK_THROW_AT(Exception, L"Failed to initialize object", function, "src/core/infrastructure/UUID", line);
  _pImpl = ::new (memory) ZNKUUIDImpl_ANSI();
  return _pImpl;
}

char const* ZNKUUID::uuid(bool base64) { return _value("uuid", 88)->uuid(base64); }

char const* ZNKUUID::next(bool base64) { return _value("next", 138)->next(base64); }

ZNKUUID ZNKUUID::next() {
  // Advances this holder too; the result is an independent copy of the new value.
  next(false);
  return ZNKUUID(*this);
}

char const* ZNKUUID::uuidBytes() { return _value("uuid", 88)->uuidBytes(); }

// Raw input must supply 16 bytes, while text must parse. Rejected input never reaches _value, so
// the holder keeps its value or stays empty.
bool ZNKUUID::uuid(char const* value, bool raw) {
  if (value == nullptr) return false;
  if (raw) {
    _value("uuid", 88)->uuid(value);
    return true;
  }
  std::unique_ptr<char[]> bytes(ToBytes(value));
  if (!bytes) return false;
  _value("uuid", 88)->uuid(bytes.get());
  return true;
}

bool ZNKUUID::Valid(char const* text) {
  unsigned char value[16];
  return ZNKUUIDImpl_ANSI::Parse(text, value);
}

// The caller owns the result and releases it with delete[]; null or malformed text gives null.
char* ZNKUUID::ToBytes(char const* text) {
  unsigned char value[16];
  if (!ZNKUUIDImpl_ANSI::Parse(text, value)) return nullptr;
  char* bytes = new char[16];
  std::memcpy(bytes, value, sizeof value);
  return bytes;
}

// Expects 16 raw bytes, not text; the caller releases the result with delete[].
char* ZNKUUID::ToString(char const* value) {
  if (value == nullptr) return nullptr;
  char* text = new char[ZNKUUIDImpl_ANSI::kBufferSize]();
  ZNKUUIDImpl_ANSI::Format(reinterpret_cast<unsigned char const*>(value), text);
  return text;
}

bool ZNKUUID::operator==(ZNKUUID const& other) const {
  // Compares without creating values: two empty holders are equal, an empty and a filled one are
  // not.
  if (_pImpl == nullptr || other._pImpl == nullptr) return _pImpl == other._pImpl;
  return _pImpl->compare(other._pImpl) == 0;
}

// Empty holders sort first. The order follows the stored bytes, not the text: a text starting
// 01000000 has byte 0 = 00 and sorts before one starting 00000002.
bool ZNKUUID::operator<(ZNKUUID const& other) const {
  if (_pImpl == nullptr) return other._pImpl != nullptr;
  if (other._pImpl == nullptr) return false;
  return _pImpl->compare(other._pImpl) == -1;
}

}  // namespace quembral::platform::core
