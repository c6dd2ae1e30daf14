#include "TaskDrain.h"
#include "SerializerJobs.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <memory>

namespace {

using namespace serializer_test;
using quembral::platform::core::memory::SharedPtr;
using quembral::platform::core::storage::cache::CacheSerializer;
using quembral::platform::core::storage::cache::eSerializerIdle;
using quembral::platform::core::storage::cache::eSerializerRunning;
using quembral::platform::core::storage::cache::eSerializerStopRequested;
using Entries = std::vector<std::string>;

TEST(CacheSerializerTest, RunsJobsInOrderAndDeletesEach) {
  Log log;
  CacheSerializerQueue queue;
  Gate hold, started;
  EXPECT_TRUE(queue.addSerializer(new RecordingJob(log, "0", false, &hold, &started)));
  started.wait();
  for (char const* name : {"1", "2", "3"}) EXPECT_TRUE(queue.addSerializer(new RecordingJob(log, name)));
  hold.open();
  ASSERT_TRUE(WaitFor([&] { return log.count("deleted 3") == 1; }));
  EXPECT_EQ((Entries{"ran 0", "deleted 0", "ran 1", "deleted 1", "ran 2", "deleted 2", "ran 3", "deleted 3"}),
            log.entries());
  EXPECT_EQ(eSerializerRunning, State(queue));
}

TEST(CacheSerializerTest, RemovesOnlyQueuedJobs) {
  Log log;
  CacheSerializerQueue queue;
  Gate hold, started;
  auto* running = new RecordingJob(log, "running", false, &hold, &started);
  queue.addSerializer(running);
  started.wait();
  auto* queued = new RecordingJob(log, "queued");
  auto* kept = new RecordingJob(log, "kept");
  queue.addSerializer(queued);
  queue.addSerializer(kept);

  EXPECT_TRUE(queue.removeSerializer(queued));
  EXPECT_EQ(1u, log.count("deleted queued"));
  EXPECT_FALSE(queue.removeSerializer(queued));   // no longer queued
  EXPECT_FALSE(queue.removeSerializer(running));  // running now
  RecordingJob never(log, "never");
  EXPECT_FALSE(queue.removeSerializer(&never));

  hold.open();
  ASSERT_TRUE(WaitFor([&] { return log.count("deleted kept") == 1; }));
  EXPECT_FALSE(queue.removeSerializer(kept));  // has run
  EXPECT_EQ(0u, log.count("ran queued"));
}

TEST(CacheSerializerTest, ThrowingJobDoesNotStopTheTask) {
  Log log;
  CacheSerializerQueue queue;
  queue.addSerializer(new RecordingJob(log, "thrower", true));
  queue.addSerializer(new RecordingJob(log, "next"));
  ASSERT_TRUE(WaitFor([&] { return log.count("deleted next") == 1; }));
  EXPECT_EQ((Entries{"ran thrower", "deleted thrower", "ran next", "deleted next"}), log.entries());
}

TEST(CacheSerializerTest, NullJobsAreSkipped) {
  Log log;
  CacheSerializerQueue queue;
  EXPECT_TRUE(queue.addSerializer(nullptr));
  queue.addSerializer(new RecordingJob(log, "after"));
  ASSERT_TRUE(WaitFor([&] { return log.count("deleted after") == 1; }));
}

// After a stop the task ends at its next pass; what was queued meanwhile
// waits for the next addSerializer, which starts a new task.
TEST(CacheSerializerTest, StopThenRestart) {
  Log log;
  CacheSerializerQueue queue;
  Gate hold, started;
  queue.addSerializer(new RecordingJob(log, "first", false, &hold, &started));
  started.wait();
  queue.stopSerialization();
  EXPECT_EQ(eSerializerStopRequested, State(queue));
  queue.addSerializer(new RecordingJob(log, "waiting"));
  EXPECT_EQ(eSerializerStopRequested, State(queue));
  hold.open();
  ASSERT_TRUE(WaitFor([&] { return State(queue) == eSerializerIdle; }));
  EXPECT_EQ(0u, log.count("ran waiting"));
  EXPECT_EQ(1u, queue.taskData()->_oJobs.size());

  queue.addSerializer(new RecordingJob(log, "restart"));
  ASSERT_TRUE(WaitFor([&] { return log.count("deleted restart") == 1; }));
  EXPECT_EQ((Entries{"ran first", "deleted first", "ran waiting", "deleted waiting", "ran restart",
                     "deleted restart"}),
            log.entries());
}

// The task's state machine, one event at a time. A held job keeps the task
// inside a pass, so the state can be seen before the task's next check.
TEST(CacheSerializerTest, StateSequence) {
  Log log;
  CacheSerializerQueue queue;
  Gate hold, started;
  enum Event { eStop, eAddHeld, eAdd, eReleaseHeld, eAwaitRan };
  struct Step {
    Event event;
    unsigned long state;  // after the event (waited for when the task moves it)
    char const* what;
  } const steps[] = {
      {eStop, eSerializerIdle, "a stop without a task changes nothing"},
      {eAddHeld, eSerializerRunning, "the first job starts a task"},
      {eAdd, eSerializerRunning, "a job for a running task"},
      {eStop, eSerializerStopRequested, "stop requested"},
      {eStop, eSerializerStopRequested, "a second stop changes nothing"},
      {eAdd, eSerializerStopRequested, "queued only, no new task"},
      {eReleaseHeld, eSerializerIdle, "the task ends at its next check"},
      {eStop, eSerializerIdle, "a stop when idle changes nothing"},
      {eAdd, eSerializerRunning, "a new task after the stop"},
      {eAwaitRan, eSerializerRunning, "it runs what waited, in order"},
  };
  for (auto const& s : steps) {
    switch (s.event) {
      case eStop: queue.stopSerialization(); break;
      case eAddHeld:
        queue.addSerializer(new RecordingJob(log, "held", false, &hold, &started));
        started.wait();
        break;
      case eAdd: queue.addSerializer(new RecordingJob(log, s.what)); break;
      case eReleaseHeld: hold.open(); break;
      case eAwaitRan:
        ASSERT_TRUE(WaitFor([&] { return log.count("deleted a new task after the stop") == 1; })) << s.what;
        break;
    }
    EXPECT_TRUE(WaitFor([&] { return State(queue) == s.state; })) << s.what << ": state " << State(queue);
  }
  Entries expected{"ran held", "deleted held"};
  for (char const* job : {"a job for a running task", "queued only, no new task", "a new task after the stop"}) {
    expected.push_back(std::string("ran ") + job);
    expected.push_back(std::string("deleted ") + job);
  }
  EXPECT_EQ(expected, log.entries());
}

// An idle task counts its empty passes and then waits; a task started after
// a stop has its monitor armed again and does the same.
TEST(CacheSerializerTest, IdleTaskWaitsAlsoAfterARestart) {
  Log log;
  CacheSerializerQueue queue;
  auto& monitor = queue.taskData()->_oMonitor;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    queue.addSerializer(new RecordingJob(log, "job"));
    EXPECT_TRUE(monitor.active());
    ASSERT_TRUE(WaitFor([&] { return monitor.idleCount() >= monitor.idleLimit(); }));
    queue.stopSerialization();
    EXPECT_FALSE(monitor.active());
    ASSERT_TRUE(WaitFor([&] { return State(queue) == eSerializerIdle; }));
  }
}

TEST(CacheSerializerTest, StopBeforeAnyTaskLeavesTheStateIdle) {
  CacheSerializerQueue queue;
  queue.stopSerialization();
  EXPECT_EQ(eSerializerIdle, State(queue));
  EXPECT_FALSE(queue.taskData()->_oMonitor.active());
}

// Destroying the queue stops the task; the jobs still queued are deleted
// without running once the task has let the shared data go.
TEST(CacheSerializerTest, DestructionDeletesQueuedJobsUnrun) {
  Log log;
  Gate hold, started;
  SharedPtr<SerializerTaskData> data;
  {
    CacheSerializerQueue queue;
    data = queue.taskData();
    queue.addSerializer(new RecordingJob(log, "running", false, &hold, &started));
    started.wait();
    queue.addSerializer(new RecordingJob(log, "left"));
  }
  hold.open();
  ASSERT_TRUE(WaitFor([&] { return quembral::platform::core::atomic::Fetch(&data->_nState) == eSerializerIdle; }));
  EXPECT_EQ(0u, log.count("deleted left"));
  data = SharedPtr<SerializerTaskData>();  // the last holder once the task has ended
  ASSERT_TRUE(WaitFor([&] { return log.count("deleted left") == 1; }));
  EXPECT_EQ(0u, log.count("ran left"));
}

// Starting a task sets up the thread entry, whose default caps the pool at
// three threads, the caller's included.
TEST(CacheSerializerTest, StartingATaskCapsTheWorkerPool) {
  Log log;
  CacheSerializerQueue queue;
  queue.addSerializer(new RecordingJob(log, "job"));
  ASSERT_TRUE(WaitFor([&] { return log.count("deleted job") == 1; }));
  EXPECT_EQ(3u, oneapi::tbb::global_control::active_value(oneapi::tbb::global_control::max_allowed_parallelism));
}

// The live functor returns the state to idle when it dies; a moved-from one
// leaves the state alone.
TEST(CacheSerializerTest, OnlyTheLiveFunctorResetsTheState) {
  struct Case {
    unsigned long before;
    unsigned long after;
  };
  for (Case c : {Case{eSerializerRunning, eSerializerIdle}, Case{eSerializerStopRequested, eSerializerIdle},
                 Case{eSerializerIdle, eSerializerIdle}}) {
    SharedPtr<SerializerTaskData> data(new SerializerTaskData(c.before));
    auto moved = std::make_unique<CacheSerializer>(data);
    auto live = std::make_unique<CacheSerializer>(std::move(*moved));
    moved.reset();
    EXPECT_EQ(c.before, data->_nState);
    live.reset();
    EXPECT_EQ(c.after, data->_nState);
  }
}

}  // namespace
