#pragma once

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>

#include <optional>

// A oneTBB arena (never initialised: tasks go to the default arena) and the
// parallelism cap, which is in force for as long as the control lives.
class TBBTaskArenaScheduler {
 public:
  TBBTaskArenaScheduler();
  explicit TBBTaskArenaScheduler(int n);

  // oneTBB aborts the process on a cap below 1.
  static int ClampCap(int n) noexcept { return n < 1 ? 3 : n; }

  oneapi::tbb::task_arena _oArena;
  std::optional<oneapi::tbb::global_control> _oControl;
};
