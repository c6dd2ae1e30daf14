#include <znk/memory/Heap.h>

#include "core/infrastructure/LocalCRTHeap.h"
#include "core/thread/infrastructure/AtomicLock.h"

#include <cstdlib>
#include <new>

namespace quembral::platform::core::memory {

namespace {

using Lock = thread::AtomicCompareAndSwapLock<unsigned long>;

// Constant-initialised, so they are valid before any constructor runs.
IHeap* gCoreHeap = nullptr;
bool gCoreHeapLocal = false;
unsigned long gHeapLock = 0;

}  // namespace

IHeap::~IHeap() = default;

bool LocalCRTHeap::exhausted(unsigned long) { return false; }
void* LocalCRTHeap::alloc(unsigned long size) { return std::malloc(size); }
void LocalCRTHeap::free(void* p) {
  if (p != nullptr) std::free(p);
}

void* LocalCRTHeap::operator new(std::size_t n) {
  if (void* p = std::malloc(n)) return p;
  throw std::bad_alloc();
}
void LocalCRTHeap::operator delete(void* p) noexcept { std::free(p); }

bool InitializeHeap(IHeap* heap) {
  Lock lock(&gHeapLock);
  if (heap == nullptr || gCoreHeap != nullptr) return false;
  gCoreHeap = heap;
  return true;
}

bool UninitializeHeap(IHeap*) {
  Lock lock(&gHeapLock);
  if (gCoreHeapLocal) {
    gCoreHeapLocal = false;
    delete gCoreHeap;
    gCoreHeap = nullptr;
  }
  return true;
}

IHeap* Heap() {
  // Never destroyed, so a static destructor that asks for the heap at exit
  // still gets a live object.
  static LocalCRTHeap* const koStaticLocalHeap = new LocalCRTHeap;
  Lock lock(&gHeapLock);
  if (gCoreHeap == nullptr) gCoreHeap = koStaticLocalHeap;
  return gCoreHeap;
}

}  // namespace quembral::platform::core::memory
