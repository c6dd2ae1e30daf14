#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/reporting/IReportingEntry.h>

namespace quembral::platform::core::reporting {

// The process-wide sink through which the whole library reports. Reports go
// into a ring of 16 event slots; one worker thread formats each into a line
// "[seq][time] (thread) LEVEL..." and hands it to the sinks a host
// registered with pushTracer, in registration order. Nothing is delivered
// before initialize(); terminate() ends the worker, and a later initialize()
// starts afresh.
class ZNK_API ReportingEntry : public IReportingEntry {
 public:
  enum teDispatchState : unsigned long {
    eDispatchRunning = 1,
    eDispatchTerminating = 2,
    eDispatchStopping = 3,
    eDispatchIdle = 4,
  };

  enum teLevel : int {
    eLevelInfo = 0,
    eLevelWarning = 1,
    eLevelError = 2,
    eLevelAssertion = 3,
    eLevelException = 4,
  };

  class _EventDispatch;
  class _Executor;

  ReportingEntry();
  // Ends a worker that is still running, so that it never outlives the
  // entry it reads from.
  ~ReportingEntry() override;
  ReportingEntry(ReportingEntry const&) = delete;
  ReportingEntry& operator=(ReportingEntry const&) = delete;

  static ReportingEntry& GetInstance();

  void info(string::WideString text, unsigned long long code, unsigned long threadId) override;
  void warning(string::WideString text, unsigned long long code, unsigned long threadId) override;
  void error(string::WideString text, unsigned long long code, unsigned long threadId) override;
  // Assertions and exceptions return once every sink has their line.
  void assertion(string::WideString text, unsigned long threadId) override;
  void exception(string::WideString text, unsigned long threadId) override;
  void exception(Exception const& e, unsigned long threadId) override;

  tracer::ISink* getTracer() const override;
  // A null sink requests a stop: what is queued is still delivered, then
  // the sink list is emptied and the worker ends.
  void pushTracer(tracer::ISink* sink) override;
  bool initialize() override;
  // Called from a sink (on the worker itself) it answers false and changes
  // nothing: the worker cannot wait for its own end.
  bool terminate() override;

  // Process-wide event counter; the first event of the process gets 1.
  static unsigned long _knSQID;

  ZNK_POOLED_ALLOCATION

 private:
  void _report(int level, string::WideString const& text, unsigned long long code, unsigned long threadId);
  _EventDispatch* _dispatch() noexcept;
  bool _onWorker() noexcept;

  unsigned long volatile _nState;
  unsigned long volatile _nDispatch;     // _EventDispatch*, 0 until the first initialize()
  _Executor* _pExecutor;
  void* _pThread;                        // std::thread*
  unsigned long volatile _nInitialized;  // 0 or 1
  unsigned long volatile _nUsers;        // reports in progress; terminate() waits for them
};

}  // namespace quembral::platform::core::reporting

namespace quembral::platform::core {

// The process-wide reporting entry, created on first use.
ZNK_API reporting::ReportingEntry* GetReportingEntry();

}  // namespace quembral::platform::core
