/*
 * Gives tests a way to watch and steer jobs that run on another thread. A job writes its run and
 * its deletion to a shared log, and two gates let the test hold it mid-run: the job opens one to
 * say it has begun, then blocks on the other. Tests poll the log or the queue's state with a time
 * limit. Logs and gates are held by reference or pointer, so they must outlive the jobs.
 */
#pragma once

// Jobs for the serializer tests: each records when it runs and when it is
// deleted, can throw, and can hold its task until released.

#include "core/infrastructure/storage/cache/CacheSerializer.h"
#include "core/platform/Atomic.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace serializer_test {

using quembral::platform::core::storage::cache::CacheSerializerQueue;
using quembral::platform::core::storage::cache::SerializerTaskData;
using Job = SerializerTaskData::Job;

class Log {
 public:
  void add(std::string entry) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.push_back(std::move(entry));
  }
  // Returns a copy, so the caller can compare it while a job is still adding entries.
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries;
  }
  size_t count(std::string const& entry) {
    std::lock_guard<std::mutex> lock(_mutex);
    size_t n = 0;
    for (auto const& e : _entries) n += e == entry;
    return n;
  }

 private:
  std::mutex _mutex;
  std::vector<std::string> _entries;
};

// Opens once; holds every waiter until then.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(_mutex);
    _bOpen = true;
    _cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(_mutex);
    // The predicate covers a gate opened before the wait began and also spurious wakeups.
    _cv.wait(lock, [this] { return _bOpen; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _cv;
  bool _bOpen = false;
};

class RecordingJob : public Job {
 public:
  RecordingJob(Log& log, std::string name, bool throws = false, Gate* hold = nullptr, Gate* started = nullptr)
      : _rLog(log), _oName(std::move(name)), _bThrows(throws), _pHold(hold), _pStarted(started) {}
  ~RecordingJob() override { _rLog.add("deleted " + _oName); }

  // The order matters. The run is logged before the start gate opens, so a test past that gate
  // finds the entry. The start gate opens before the hold, or a test waiting for the start would
  // never get to release it.
  void serialize() override {
    _rLog.add("ran " + _oName);
    if (_pStarted) _pStarted->open();
    if (_pHold) _pHold->wait();
    if (_bThrows) throw std::runtime_error("job failed");
  }

 private:
  Log& _rLog;
  std::string _oName;
  bool _bThrows;
  Gate* _pHold;
  Gate* _pStarted;
};

// Polls until the condition holds; false after ten seconds.
inline bool WaitFor(std::function<bool()> const& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the deadline, so one that already holds succeeds without
  // sleeping.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline unsigned long State(CacheSerializerQueue const& queue) {
  // The task changes the state on its own thread, hence the atomic read.
  return quembral::platform::core::atomic::Fetch(&queue.taskData()->_nState);
}

}  // namespace serializer_test
