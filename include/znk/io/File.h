#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core {

// An owned wide file name.
class ZNK_API File {
 public:
  // A null text gives a file without a name.
  explicit File(char const* utf8Name);
  explicit File(wchar_t const* name);
  File(File const& other);
  File& operator=(File const& other);
  virtual ~File();

  // Null for a file without a name.
  virtual wchar_t const* name() const;

  ZNK_POOLED_ALLOCATION

 private:
  wchar_t* _szName;
};

}  // namespace quembral::platform::core
