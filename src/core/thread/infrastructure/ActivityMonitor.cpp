#include "core/thread/infrastructure/ActivityMonitor.h"

#include "core/platform/Atomic.h"

#include <sys/time.h>

namespace quembral::platform::core::thread {

ActivityMonitor::~ActivityMonitor() {
  if (_bCreated) {
    pthread_cond_destroy(&_oCondition);
    pthread_mutex_destroy(&_oMutex);
  }
}

void ActivityMonitor::setup() noexcept {
  atomic::Store(0ul, &_nIdle);
  if (_bCreated) {
    // Re-arming keeps the two: the owner may be waiting on them right now.
    atomic::Store(1ul, &_nActive);
    _signal();
    return;
  }
  pthread_cond_init(&_oCondition, nullptr);
  pthread_mutex_init(&_oMutex, nullptr);
  _bCreated = true;
  atomic::Store(1ul, &_nActive);
}

void ActivityMonitor::disarm() noexcept {
  atomic::Store(0ul, &_nIdle);
  atomic::Store(0ul, &_nActive);
  if (_bCreated) _signal();
}

void ActivityMonitor::tearDown() noexcept {
  disarm();
  if (!_bCreated) return;
  pthread_cond_destroy(&_oCondition);
  pthread_mutex_destroy(&_oMutex);
  _bCreated = false;
}

bool ActivityMonitor::active() noexcept { return atomic::Fetch(&_nActive) != 0; }

unsigned long ActivityMonitor::idleCount() noexcept { return atomic::Fetch(&_nIdle); }

void ActivityMonitor::pass(bool foundWork, bool running) noexcept {
  if (foundWork || !active()) {
    atomic::Store(0ul, &_nIdle);
    return;
  }
  const unsigned long idle = atomic::Add64Barrier(1, &_nIdle);
  if (running && idle >= _nIdleLimit) _wait();
}

void ActivityMonitor::wakeUp() noexcept {
  // Below the limit the owner is not waiting, and with the count back at 0
  // it makes a full round of passes (and so sees the new work) before it
  // can wait again: the signal is needed only when the limit was reached.
  const unsigned long idle = atomic::Exchange(0ul, &_nIdle);
  if (idle >= _nIdleLimit && active()) _signal();
}

void ActivityMonitor::_signal() noexcept {
  pthread_mutex_lock(&_oMutex);
  pthread_cond_signal(&_oCondition);
  pthread_mutex_unlock(&_oMutex);
}

void ActivityMonitor::_wait() noexcept {
  pthread_mutex_lock(&_oMutex);
  // A wake-up resets the count before it signals under the mutex, so a
  // check here under the mutex cannot miss one.
  if (active() && atomic::Fetch(&_nIdle) >= _nIdleLimit) {
    timeval now;
    gettimeofday(&now, nullptr);
    timespec until{static_cast<time_t>(now.tv_sec + static_cast<long>(_nWait)), 0};
    pthread_cond_timedwait(&_oCondition, &_oMutex, &until);
  }
  pthread_mutex_unlock(&_oMutex);
}

}  // namespace quembral::platform::core::thread
