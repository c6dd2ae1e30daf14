#pragma once

// The Base64 kernels behind StringAlgorithm and the legacy string codecs.

namespace quembral::platform::core::string::base64 {

// The standard alphabet ("+/", "=" padding) and the alternative one ("+_").
enum teAlphabet { eStandard = 0, eAlternative = 1 };

// How far Encode got: all written, or stopped at the first group or at the
// tail that did not fit the capacity.
enum teEncoded { eWritten, eGroupsShort, eTailShort };
// The size of the encoding of length bytes (the tail padded to 4 when pad is
// set); with a destination, writes the whole groups that fit the capacity,
// then the tail when it fits too, and tells in *result how far it got.
unsigned long Encode(teAlphabet alphabet, unsigned char const* s, unsigned long length, char* d,
                     unsigned long capacity, bool pad, teEncoded* result);

bool InAlphabet(teAlphabet alphabet, unsigned char c);
// Decodes from the first character up to the first one outside the
// alphabet or, with a destination, the first whose bits would reach a byte
// at or beyond the capacity (*fits then false). A destination is
// zero-filled over its capacity. Answers the characters decoded.
unsigned long Decode(teAlphabet alphabet, unsigned char const* s, unsigned long length, unsigned char* d,
                     unsigned long capacity, bool* fits);

// The whole bytes that n decoded characters make.
constexpr unsigned long WholeBytes(unsigned long n) { return n / 4 * 3 + (n % 4) * 6 / 8; }

}  // namespace quembral::platform::core::string::base64
