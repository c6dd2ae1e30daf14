#pragma once

// Runs a test on the portable compression code or on the processor's own,
// restoring the processor's path afterwards. Hardware cases skip where the
// processor has no SHA extensions.

#include <gtest/gtest.h>

#include "core/crypto/infrastructure/kernel/Compression.h"

namespace crypto_test {

enum class Path { ePortable, eHardware };

inline std::string PathName(testing::TestParamInfo<Path> const& info) {
  return info.param == Path::ePortable ? "Portable" : "Hardware";
}

class OnPath : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (GetParam() == Path::eHardware && !quembral::platform::core::crypto::impl::HasShaExtensions())
      GTEST_SKIP() << "the processor has no SHA extensions";
    quembral::platform::core::crypto::impl::UseProcessorCompression(GetParam() == Path::eHardware);
  }
  void TearDown() override { quembral::platform::core::crypto::impl::UseProcessorCompression(true); }
};

}  // namespace crypto_test
