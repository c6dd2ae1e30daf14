#pragma once

#include <znk/reporting/ReportingEntry.h>
#include <znk/string/WideString.h>
#include <znk/time/W3CTime.h>
#include <znk/tracer/ISink.h>

#include "core/platform/Atomic.h"
#include "core/thread/infrastructure/ActivityMonitor.h"

#include <string>
#include <vector>

namespace quembral::platform::core::reporting {

// Counts the calling thread in on a word for as long as it lives: reports
// in flight, so that a stop or a termination can wait for them.
class ScopedCount {
 public:
  explicit ScopedCount(unsigned long volatile* count) noexcept : _pCount(count) { atomic::Add64Barrier(1, _pCount); }
  ~ScopedCount() { atomic::Add64Barrier(-1, _pCount); }
  ScopedCount(ScopedCount const&) = delete;
  ScopedCount& operator=(ScopedCount const&) = delete;

 private:
  unsigned long volatile* _pCount;
};

// The ring of event slots, the sink list and the worker loop behind a
// ReportingEntry.
class ZNK_HIDDEN ReportingEntry::_EventDispatch {
 public:
  static constexpr unsigned kSlots = 16;

  enum teSlotState : unsigned long { eSlotFree = 0, eSlotFilling = 1, eSlotReady = 2 };

  struct _Event {
    unsigned long volatile nState = eSlotFree;
    int nLevel = 0;
    W3CTime oTime;
    unsigned long long nCode = 0;
    unsigned long nThreadId = 0;
    unsigned long nSequence = 0;
    string::WideString oMessage;
    // Sequence number of the last event delivered from this slot: a waiter
    // tells its own event from a later one reusing the slot.
    unsigned long volatile nDelivered = 0;
  };

  explicit _EventDispatch(unsigned long volatile* state);
  ~_EventDispatch();
  _EventDispatch(_EventDispatch const&) = delete;
  _EventDispatch& operator=(_EventDispatch const&) = delete;

  void pushTracer(tracer::ISink* sink);
  void pushEvent(int level, string::WideString const& text, unsigned long long code, unsigned long threadId);
  void execute();

  void stop() noexcept;
  void restart() noexcept;
  void terminated() noexcept;
  bool done() noexcept;
  void wake() noexcept { _oMonitor.wakeUp(); }
  void tearDownMonitor() noexcept { _oMonitor.tearDown(); }
  // True on the worker thread, where a report must never wait.
  bool onWorker() noexcept { return IsWorkerOf(this); }
  // The same for a dispatcher that another thread may free meanwhile: it
  // only compares the address, never reads the dispatcher.
  static bool IsWorkerOf(_EventDispatch const* dispatch) noexcept;

  // Claims a free slot, yielding while all are taken; null when the
  // dispatcher has become idle meanwhile.
  _Event* _next() noexcept;

 private:
  _Event* _tryClaim() noexcept;
  unsigned _pass();
  unsigned _drain();
  void _deliver(_Event& event);
  void _clearSinks() noexcept;
  wchar_t const* _timeText(W3CTime const& time);
  unsigned long _state() noexcept;

  unsigned long volatile* _pState;
  unsigned long volatile _nSinkLock = 0;
  thread::ActivityMonitor _oMonitor;
  std::vector<tracer::ISink*> _vSinks;
  // Sinks that a sink registered while it was being called (worker only);
  // they join the list once the current line is out.
  std::vector<tracer::ISink*> _vAdded;
  _Event* _aRing[kSlots];
  unsigned long volatile _nPublishing = 0;  // reporters between the state check and publishing
  // Worker only: the last time stamp and its text (reports within one
  // second share it), and the buffer in which lines are built.
  W3CTime _oLastTime;
  std::wstring _sLastTime;
  bool _bLastTimeValid = false;
  std::wstring _sLine;
};

// The callable that the worker thread runs.
class ZNK_HIDDEN ReportingEntry::_Executor {
 public:
  explicit _Executor(_EventDispatch* dispatch) noexcept : _pDispatch(dispatch) {}
  virtual ~_Executor() = default;
  void operator()() { _pDispatch->execute(); }

 private:
  _EventDispatch* _pDispatch;
};

// The line that the worker hands to every sink, line feed included.
string::WideString FormatReportLine(unsigned long sequence, wchar_t const* time, unsigned long threadId,
                                    int level, unsigned long long code, string::WideString const& message);
// The same, built in a caller's buffer that keeps its capacity.
string::WideString FormatReportLine(std::wstring& buffer, unsigned long sequence, wchar_t const* time,
                                    unsigned long threadId, int level, unsigned long long code,
                                    string::WideString const& message);

}  // namespace quembral::platform::core::reporting
