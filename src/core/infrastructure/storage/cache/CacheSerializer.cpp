#include "core/infrastructure/storage/cache/CacheSerializer.h"

#include <znk/thread/IThreadEntry.h>

#include "core/platform/Atomic.h"
#include "core/thread/infrastructure/AtomicLock.h"

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <utility>

namespace quembral::platform::core::storage::cache {

namespace {

using Job = SerializerTaskData::Job;

bool SwapState(unsigned long from, unsigned long to, SerializerTaskData& data) noexcept {
  return atomic::CompareAndSwap64Barrier(from, to, &data._nState);
}

#if defined(__SANITIZE_THREAD__)
#define ZNK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZNK_THREAD_SANITIZER 1
#endif
#endif

#if defined(ZNK_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
// oneTBB's own library is not instrumented, so ThreadSanitizer cannot see
// that handing a task to a worker orders what the enqueuing thread wrote
// before; the carrier states it.
void HandedOver(void const* carrier) { __tsan_release(const_cast<void*>(carrier)); }
void TakenOver(void const* carrier) { __tsan_acquire(const_cast<void*>(carrier)); }
}  // namespace
}  // namespace quembral::platform::core::storage::cache

// Nor can it see oneTBB recycle a finished task's memory for the next one:
// the construction and destruction of task objects inside oneTBB's inline
// code are excused. Weak, so a program can give its own list.
extern "C" __attribute__((weak, visibility("default"))) char const* __tsan_default_suppressions() {
  return "race:^enqueue_task$\n"
         "race:^~enqueue_task$\n";
}

namespace quembral::platform::core::storage::cache {
namespace {
#else
void HandedOver(void const*) {}
void TakenOver(void const*) {}
#endif

// oneTBB keeps the functor of an enqueued task const and calls it as such;
// the pass needs to move its functor on to the next task, so the task holds
// it as a mutable member.
struct TaskCarrier {
  mutable CacheSerializer functor;

  explicit TaskCarrier(CacheSerializer&& f) noexcept : functor(std::move(f)) {}
  TaskCarrier(TaskCarrier&& other) noexcept : functor(std::move(other.functor)) { HandedOver(this); }

  void operator()() const {
    TakenOver(this);
    try {
      functor.execute();
    } catch (...) {
      // An exception escaping a task would end the process.
    }
  }
};

}  // namespace

SerializerTaskData::SerializerTaskData(unsigned long state) : _nState(state) { _oMonitor.setup(); }

SerializerTaskData::~SerializerTaskData() {
  for (Job* job : _oJobs) delete job;
}

namespace {
// Functors that still hold shared data, wherever oneTBB keeps them.
unsigned long volatile gnLiveTasks = 0;
}  // namespace

unsigned long CacheSerializer::_LiveTasks() noexcept { return atomic::Fetch(&gnLiveTasks); }

CacheSerializer::CacheSerializer(memory::SharedPtr<SerializerTaskData> data) noexcept : _pData(std::move(data)) {
  if (_pData.get()) atomic::Add64Barrier(1, &gnLiveTasks);
}

CacheSerializer::CacheSerializer(CacheSerializer&& other) noexcept : _pData(std::move(other._pData)) {}

CacheSerializer::~CacheSerializer() {
  if (!_pData.get()) return;
  if (!SwapState(eSerializerRunning, eSerializerIdle, *_pData))
    SwapState(eSerializerStopRequested, eSerializerIdle, *_pData);
  atomic::Add64Barrier(-1, &gnLiveTasks);
}

void CacheSerializer::Enqueue(CacheSerializer&& functor) {
  oneapi::tbb::this_task_arena::enqueue(TaskCarrier{std::move(functor)});
}

void CacheSerializer::execute() {
  try {
    if (!_pass()) _retire();
  } catch (...) {
    // Only enqueueing the next pass can throw; its functor has then put the
    // state back to idle, so the next job starts a new task.
    _retire();
  }
}

// Answers false when the task ends; otherwise it has handed this functor on
// to the next task and must not touch it again.
bool CacheSerializer::_pass() {
  SerializerTaskData& data = *_pData;
  if (atomic::Fetch(&data._nState) == eSerializerIdle) return false;
  if (SwapState(eSerializerStopRequested, eSerializerIdle, data)) return false;

  Job* job = _dequeueSerializer();
  bool foundWork = job != nullptr;
  while (job) {
    // A job that throws ends this pass's run; the others wait for the next.
    if (!_runJob(job) || atomic::Fetch(&data._nState) != eSerializerRunning) break;
    job = _dequeueSerializer();
  }

  if (SwapState(eSerializerStopRequested, eSerializerIdle, data)) return false;
  data._oMonitor.pass(foundWork, true);
  Enqueue(std::move(*this));
  return true;
}

// A null job taken off the list counts as no job.
Job* CacheSerializer::_dequeueSerializer() {
  try {
    SerializerTaskData& data = *_pData;
    thread::AtomicORLock<unsigned long> lock(&data._nLock, SerializerTaskData::kJobListBit);
    while (!data._oJobs.empty()) {
      Job* job = data._oJobs.front();
      data._oJobs.pop_front();
      if (job) return job;
    }
  } catch (...) {
  }
  return nullptr;
}

// Runs the job and deletes it; answers false when it threw.
bool CacheSerializer::_runJob(Job* job) noexcept {
  bool ran = true;
  try {
    job->serialize();
  } catch (...) {
    ran = false;
  }
  delete job;
  return ran;
}

// The task ends by itself: the state is already what it should be, and a
// new task may be running by now, so dying must not touch it.
void CacheSerializer::_retire() noexcept {
  if (!_pData.get()) return;
  _pData = memory::SharedPtr<SerializerTaskData>();
  atomic::Add64Barrier(-1, &gnLiveTasks);
}

CacheSerializerQueue::CacheSerializerQueue() : _pData(new SerializerTaskData(eSerializerIdle)) {}

CacheSerializerQueue::~CacheSerializerQueue() { stopSerialization(); }

bool CacheSerializerQueue::addSerializer(Job* job) {
  SerializerTaskData& data = *_pData;
  thread::AtomicORLock<unsigned long> lock(&data._nLock, SerializerTaskData::kJobListBit);
  data._oJobs.push_back(job);
  if (SwapState(eSerializerIdle, eSerializerRunning, data)) {
    // Should anything below fail, this functor's death puts the state back
    // to idle.
    CacheSerializer task(_pData);
    // A stop disarmed the monitor; without re-arming, the new task would
    // never wait and would keep a worker thread busy.
    if (!data._oMonitor.active()) data._oMonitor.setup();
    GetThreadEntry()->initialize(-1);
    CacheSerializer::Enqueue(std::move(task));
  }
  data._oMonitor.wakeUp();
  return true;
}

bool CacheSerializerQueue::removeSerializer(Job* job) {
  SerializerTaskData& data = *_pData;
  {
    thread::AtomicORLock<unsigned long> lock(&data._nLock, SerializerTaskData::kJobListBit);
    auto found = std::find(data._oJobs.begin(), data._oJobs.end(), job);
    if (found == data._oJobs.end()) return false;
    data._oJobs.erase(found);
  }
  // Deleted outside the bit: a job's destructor may queue or remove jobs.
  delete job;
  return true;
}

void CacheSerializerQueue::stopSerialization() {
  SerializerTaskData& data = *_pData;
  // Disarmed before the stop is requested: once the task has seen the stop
  // and a new addSerializer has started another, a late disarm would leave
  // that task with a monitor nobody re-arms, never waiting again.
  if (data._oMonitor.active()) data._oMonitor.disarm();
  SwapState(eSerializerRunning, eSerializerStopRequested, data);
}

}  // namespace quembral::platform::core::storage::cache
