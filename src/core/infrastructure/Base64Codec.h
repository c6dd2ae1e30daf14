#pragma once

// The Base64 kernels behind StringAlgorithm and the legacy string codecs.

namespace quembral::platform::core::string::base64 {

// The standard alphabet ("+/", "=" padding) and the alternative one ("+_").
enum teAlphabet { eStandard = 0, eAlternative = 1 };

// Whole groups of 3 bytes to 4 characters each.
void EncodeGroups(teAlphabet alphabet, unsigned char const* s, unsigned long groups, char* d);
// A tail of 1 or 2 bytes: 2 or 3 characters, padded with "=" to 4 when pad
// is set; answers the characters written.
unsigned long EncodeTail(teAlphabet alphabet, unsigned char const* s, unsigned long rest, char* d, bool pad);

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
