#pragma once

#include <pthread.h>

namespace quembral::platform::core::thread {

// Idle monitor of a worker loop: after a number of passes without work the
// owner sleeps on a condition variable until the start of the next whole
// second or until a producer signals.
//
// The condition variable and the mutex are destroyed only by tearDown(),
// which the owner calls once no thread can be inside a wait, or by the
// destructor. setup() on a monitor that already has them keeps them.
class ActivityMonitor {
 public:
  explicit ActivityMonitor(unsigned long idleLimit = 1000, unsigned long waitSeconds = 1) noexcept
      : _nIdleLimit(idleLimit), _nWait(waitSeconds) {}
  ~ActivityMonitor();
  ActivityMonitor(ActivityMonitor const&) = delete;
  ActivityMonitor& operator=(ActivityMonitor const&) = delete;

  // Arms the monitor, creating the condition variable and the mutex when it
  // has none; an armed monitor has its count reset and its waiter woken.
  void setup() noexcept;
  // Disarms and wakes the waiter, keeping the two until destruction.
  void disarm() noexcept;
  // Disarms, wakes, and destroys the two: no thread may be waiting or about
  // to wait.
  void tearDown() noexcept;

  // The owner's bookkeeping after a pass of its loop; when running and the
  // count has reached the limit, waits for the next second or a wake-up.
  void pass(bool foundWork, bool running) noexcept;
  // A producer's signal that work is there.
  void wakeUp() noexcept;

  bool active() noexcept;
  unsigned long idleCount() noexcept;
  unsigned long idleLimit() const noexcept { return _nIdleLimit; }
  unsigned long waitSeconds() const noexcept { return _nWait; }

 private:
  void _signal() noexcept;
  void _wait() noexcept;

  unsigned long volatile _nActive = 0;
  unsigned long volatile _nIdle = 0;
  unsigned long _nIdleLimit;
  unsigned long _nWait;
  bool _bCreated = false;  // owner-side: the two below exist
  pthread_cond_t _oCondition;
  pthread_mutex_t _oMutex;
};

}  // namespace quembral::platform::core::thread
