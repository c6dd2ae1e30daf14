#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/reporting/IReportingEntry.h>

namespace quembral::platform::core::reporting {

// The process-wide sink through which the whole library reports; it hands
// formatted lines to the sinks a host registers with pushTracer once
// initialize() has started its worker.
class ZNK_API ReportingEntry : public IReportingEntry {
 public:
  enum teDispatchState : unsigned long {
    eDispatchRunning = 1,
    eDispatchTerminating = 2,
    eDispatchStopping = 3,
    eDispatchIdle = 4,
  };

  class _EventDispatch;
  class _Executor;

  ReportingEntry();
  ~ReportingEntry() override;

  static ReportingEntry& GetInstance();

  void info(string::WideString text, unsigned long long code, unsigned long threadId) override;
  void warning(string::WideString text, unsigned long long code, unsigned long threadId) override;
  void error(string::WideString text, unsigned long long code, unsigned long threadId) override;
  void assertion(string::WideString text, unsigned long threadId) override;
  void exception(string::WideString text, unsigned long threadId) override;
  void exception(Exception const& e, unsigned long threadId) override;

  tracer::ISink* getTracer() const override;
  void pushTracer(tracer::ISink* sink) override;
  bool initialize() override;
  bool terminate() override;

  // Process-wide event counter; the first event of the process gets 1.
  static unsigned long _knSQID;

  ZNK_POOLED_ALLOCATION

 private:
  unsigned long volatile _nState;
  _EventDispatch* _pDispatch;
  _Executor* _pExecutor;
  void* _pThread;
  bool _bInitialized;
};

}  // namespace quembral::platform::core::reporting

namespace quembral::platform::core {

// The process-wide reporting entry, created on first use.
ZNK_API reporting::ReportingEntry* GetReportingEntry();

}  // namespace quembral::platform::core
