#pragma once

// Words as the SHA digests and length fields carry them: most significant
// byte first.

namespace quembral::platform::core::crypto::impl {

template <typename Word>
inline void StoreBE(Word w, unsigned char* p) {
  for (int i = int(sizeof(Word)) - 1; i >= 0; --i, w >>= 8) p[i] = static_cast<unsigned char>(w);
}

}  // namespace quembral::platform::core::crypto::impl
