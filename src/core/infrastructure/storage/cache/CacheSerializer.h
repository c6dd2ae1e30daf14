#pragma once

// The background job queue of a cache container: one self-re-enqueuing task
// on the worker pool per container, running the container's jobs in the
// order queued.
//
// The container owns a CacheSerializerQueue (by value, or as the base of its
// own shared task data) and forwards addSerializer, removeSerializer and
// stopSerialization to it. The queue's lock word also carries the
// container's pending-map bit (kPendingMapBit) beside the job-list bit.

#include <znk/memory/SharedPtr.h>
#include <znk/storage/cache/ICacheContainer.h>

#include "core/thread/infrastructure/ActivityMonitor.h"

#include <list>

// Base of the functors the library hands to the worker pool.
class TBBTaskFunctor {
 public:
  virtual void execute() = 0;
  virtual ~TBBTaskFunctor() {}
};

namespace quembral::platform::core::storage::cache {

enum teSerializerState : unsigned long {
  eSerializerRunning = 1,        // a task exists (queued or running a pass)
  eSerializerStopRequested = 2,  // a task exists and ends at its next check
  eSerializerIdle = 3,           // no task; the next job starts one
};

// The state a container and its task share; it lives until both let go.
class SerializerTaskData {
 public:
  using Job = ICacheContainer::QueueableSerializer;

  static constexpr unsigned long kJobListBit = 1;
  static constexpr unsigned long kPendingMapBit = 2;

  // The idle monitor starts armed.
  explicit SerializerTaskData(unsigned long state = eSerializerIdle);
  // Deletes the jobs still queued without running them.
  virtual ~SerializerTaskData();
  SerializerTaskData(SerializerTaskData const&) = delete;
  SerializerTaskData& operator=(SerializerTaskData const&) = delete;

  unsigned long volatile _nState;
  unsigned long volatile _nLock = 0;  // kJobListBit guards _oJobs
  std::list<Job*> _oJobs;             // oldest first, each owned here
  thread::ActivityMonitor _oMonitor;  // 1000 empty passes, then waits of up to a second
};

// The task: each execute() is one pass over the queue, after which the
// functor hands itself to a new task unless a stop was acknowledged. A
// functor that still holds the shared data when it dies (its task never ran,
// or enqueueing it failed) returns the state to idle; one that was moved from,
// or whose task ended by itself, leaves the state alone.
class CacheSerializer : public TBBTaskFunctor {
 public:
  explicit CacheSerializer(memory::SharedPtr<SerializerTaskData> data) noexcept;
  CacheSerializer(CacheSerializer&& other) noexcept;
  CacheSerializer(CacheSerializer const&) = delete;
  CacheSerializer& operator=(CacheSerializer const&) = delete;
  ~CacheSerializer() override;

  void execute() override;

  // Starts a task that owns the functor (moved in).
  static void Enqueue(CacheSerializer&& functor);
  // Functors of every container that still hold their shared data: a host
  // (or a test) that must not exit before its tasks have ended waits for 0.
  static unsigned long _LiveTasks() noexcept;

 private:
  bool _pass();
  SerializerTaskData::Job* _dequeueSerializer();
  static bool _runJob(SerializerTaskData::Job* job) noexcept;
  void _retire() noexcept;

  memory::SharedPtr<SerializerTaskData> _pData;
};

// A container's end of the queue.
class CacheSerializerQueue {
 public:
  using Job = SerializerTaskData::Job;

  CacheSerializerQueue();
  // Stops the task without waiting for it; the task keeps the shared data
  // alive until its next pass has ended it.
  ~CacheSerializerQueue();
  CacheSerializerQueue(CacheSerializerQueue const&) = delete;
  CacheSerializerQueue& operator=(CacheSerializerQueue const&) = delete;

  // Queues the job (owned from now on), starts a task when none exists,
  // wakes a waiting one. Always true.
  bool addSerializer(Job* job);
  // Deletes the job and answers true when it was still queued.
  bool removeSerializer(Job* job);
  // Asks the task to end at its next pass and disarms the idle monitor; does
  // not wait. A later addSerializer starts a new task with the monitor armed.
  void stopSerialization();

  // The shared lock word: kJobListBit for the queue, kPendingMapBit for the
  // container's pending maps.
  unsigned long volatile* lockWord() const { return &_pData->_nLock; }
  memory::SharedPtr<SerializerTaskData> const& taskData() const { return _pData; }

 private:
  memory::SharedPtr<SerializerTaskData> _pData;
};

}  // namespace quembral::platform::core::storage::cache
