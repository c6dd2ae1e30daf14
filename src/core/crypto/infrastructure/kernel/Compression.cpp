/*
 * Keeps one process-wide table of SHA compression functions: each entry starts as the portable
 * function and is replaced where the processor offers its own.
 */
#include "core/crypto/infrastructure/kernel/Compression.h"

namespace quembral::platform::core::crypto::impl {

namespace {

CompressionPaths Choose(bool processor) {
  CompressionPaths paths{&Sha1CompressPortable, &Sha256CompressPortable, &Sha512CompressPortable};
  if (!processor) return paths;
  if (tCompress32 f = Sha1CompressHardware()) paths.sha1 = f;
  if (tCompress32 f = Sha256CompressHardware()) paths.sha256 = f;
  if (tCompress64 f = Sha512CompressHardware()) paths.sha512 = f;
  return paths;
}

CompressionPaths& Paths() {
  static CompressionPaths paths = Choose(true);
  return paths;
}

}  // namespace

CompressionPaths const& Compression() { return Paths(); }

bool HasShaExtensions() { return Sha256CompressHardware() != nullptr; }

// On a first call Paths() builds the table before this overwrites it; references from
// Compression() refer to the same object and see the change.
void UseProcessorCompression(bool use) { Paths() = Choose(use); }

}  // namespace quembral::platform::core::crypto::impl
