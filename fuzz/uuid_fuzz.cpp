// Feeds arbitrary bytes to the UUID text parser: no crash, no read past the
// text, and every accepted text comes back from its bytes in upper case.
#include <znk/uuid/ZNKUUID.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using quembral::platform::core::ZNKUUID;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  char const* t = text.data();

  bool valid = ZNKUUID::Valid(t);
  std::unique_ptr<char[]> bytes(ZNKUUID::ToBytes(t));
  if (valid != (bytes != nullptr)) std::abort();
  ZNKUUID id;
  if (id.uuid(t, false) != valid) std::abort();
  if (!valid) return 0;

  std::unique_ptr<char[]> back(ZNKUUID::ToString(bytes.get()));
  for (std::size_t i = 0; i < 36; ++i)
    if (back[i] != std::toupper(static_cast<unsigned char>(t[i]))) std::abort();
  if (std::strcmp(id.uuid(false), back.get()) != 0) std::abort();
  if (std::memcmp(id.uuidBytes(), bytes.get(), 16) != 0) std::abort();
  return 0;
}
