#pragma once

// The contract texts the kernels report (as errors; the call then returns).

#define ZNK_KERNEL_CONTRACT_TEXT(condition, result) \
  L"Contract Precondition violated: " condition L", function __func__ returning \"" result L"\""

namespace quembral::platform::core::crypto::impl {

inline constexpr wchar_t const* kNullReaderText = ZNK_KERNEL_CONTRACT_TEXT(L"pReader != 0", L"IKernel::eFail");

}  // namespace quembral::platform::core::crypto::impl
