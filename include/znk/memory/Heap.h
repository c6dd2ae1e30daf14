#pragma once

#include <znk/export.h>

namespace quembral::platform::core::memory {

// A replaceable core heap. A host may install its own once; nothing inside
// the library allocates through it.
class ZNK_API IHeap {
 public:
  virtual bool exhausted(unsigned long size) = 0;
  virtual void* alloc(unsigned long size) = 0;
  virtual void free(void* p) = 0;
  virtual ~IHeap();
};

// Installs heap when it is not null and no core heap is set yet.
ZNK_API bool InitializeHeap(IHeap* heap);
// Deletes the core heap only when the library owns it (it never does).
ZNK_API bool UninitializeHeap(IHeap* heap);
// The installed core heap, or a default over the system allocator that is
// installed on the first call.
ZNK_API IHeap* Heap();

}  // namespace quembral::platform::core::memory
