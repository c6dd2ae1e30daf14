#pragma once

#include <znk/export.h>

namespace quembral::platform::core {
namespace thread {

// A scheduler object handed to the thread entry.
class ZNK_API ITaskScheduler {
 public:
  virtual ~ITaskScheduler();
};

// Sets up the task scheduler on which the library runs background work.
class ZNK_API IThreadEntry {
 public:
  virtual ~IThreadEntry();
  // Caps the worker pool; the first call decides, later ones change nothing.
  virtual bool initialize(int nThreads) = 0;
  // Adopts a host scheduler (kept alive by the host).
  virtual bool initialize(ITaskScheduler const* scheduler) = 0;
  virtual void terminate() = 0;
  // Waits until the scheduler's worker threads have ended.
  virtual void join() = 0;
};

}  // namespace thread

// The process-wide thread entry.
ZNK_API thread::IThreadEntry* GetThreadEntry();

}  // namespace quembral::platform::core
