#include <znk/reporting/ReportingEntry.h>

#include "core/infrastructure/EventDispatch.h"
#include "core/infrastructure/ProcessLifetime.h"
#include "core/platform/Atomic.h"

#include <sched.h>

#include <mutex>
#include <thread>

namespace quembral::platform::core::reporting {

namespace {

// initialize() and terminate() of all entries are serialised: two threads
// starting one entry at once must not start two workers.
std::mutex& LifecycleLock() {
  static std::mutex* koLock = new std::mutex;
  return *koLock;
}

}  // namespace

unsigned long ReportingEntry::_knSQID = 0;

ReportingEntry::ReportingEntry()
    : _nState(eDispatchIdle), _nDispatch(0), _pExecutor(nullptr), _pThread(nullptr), _nInitialized(0), _nUsers(0) {}

ReportingEntry::~ReportingEntry() {
  terminate();
}

ReportingEntry& ReportingEntry::GetInstance() {
  // Never destroyed: reports made while the process exits still find it.
  static ProcessLifetime<ReportingEntry> koEntry;
  return koEntry.get();
}

ReportingEntry::_EventDispatch* ReportingEntry::_dispatch() noexcept {
  return reinterpret_cast<_EventDispatch*>(atomic::LoadAcquire(&_nDispatch));
}

bool ReportingEntry::_onWorker() noexcept {
  // initialize() and terminate() ask this outside the lifecycle lock, while
  // another thread's terminate() may be freeing the dispatcher.
  return _EventDispatch::IsWorkerOf(_dispatch());
}

void ReportingEntry::_report(int level, string::WideString const& text, unsigned long long code,
                             unsigned long threadId) {
  ScopedAdmission inFlight(&_nUsers, [this] { return atomic::Fetch(&_nInitialized) != 0; });
  if (!inFlight) return;
  if (_EventDispatch* dispatch = _dispatch()) dispatch->pushEvent(level, text, code, threadId);
}

void ReportingEntry::info(string::WideString text, unsigned long long code, unsigned long threadId) {
  _report(eLevelInfo, text, code, threadId);
}

void ReportingEntry::warning(string::WideString text, unsigned long long code, unsigned long threadId) {
  _report(eLevelWarning, text, code, threadId);
}

void ReportingEntry::error(string::WideString text, unsigned long long code, unsigned long threadId) {
  _report(eLevelError, text, code, threadId);
}

void ReportingEntry::assertion(string::WideString text, unsigned long threadId) {
  _report(eLevelAssertion, text, 0, threadId);
}

void ReportingEntry::exception(string::WideString text, unsigned long threadId) {
  _report(eLevelException, text, 0, threadId);
}

void ReportingEntry::exception(Exception const& e, unsigned long threadId) {
  _report(eLevelException, string::WideString(e.message()), 0, threadId);
}

tracer::ISink* ReportingEntry::getTracer() const { return const_cast<ReportingEntry*>(this); }

void ReportingEntry::pushTracer(tracer::ISink* sink) {
  ScopedAdmission inFlight(&_nUsers, [this] { return atomic::Fetch(&_nInitialized) != 0; });
  if (!inFlight) return;
  _EventDispatch* dispatch = _dispatch();
  if (dispatch == nullptr) return;
  if (sink == nullptr) {
    dispatch->stop();
  } else {
    dispatch->pushTracer(sink);
  }
}

bool ReportingEntry::initialize() {
  // From a sink the entry is plainly up; the lifecycle lock may be held by
  // a terminate() that waits for this very thread.
  if (_onWorker()) return true;
  std::lock_guard<std::mutex> guard(LifecycleLock());
  if (atomic::Fetch(&_nInitialized) != 0) return true;
  _EventDispatch* dispatch = _dispatch();
  if (dispatch == nullptr) {
    dispatch = new _EventDispatch(&_nState);
    atomic::Store(reinterpret_cast<unsigned long>(dispatch), &_nDispatch);
  }
  if (_pExecutor == nullptr) _pExecutor = new _Executor(dispatch);
  dispatch->restart();
  if (_pThread == nullptr) {
    try {
      _Executor* executor = _pExecutor;
      _pThread = new std::thread([executor] { (*executor)(); });
    } catch (...) {
      atomic::Store(static_cast<unsigned long>(eDispatchIdle), &_nState);
      throw;
    }
  }
  atomic::Store(1ul, &_nInitialized);
  return true;
}

bool ReportingEntry::terminate() {
  if (_onWorker()) return false;
  std::lock_guard<std::mutex> guard(LifecycleLock());
  if (atomic::Fetch(&_nInitialized) == 0) return true;
  atomic::Store(0ul, &_nInitialized);
  _EventDispatch* dispatch = _dispatch();
  dispatch->terminated();
  auto* worker = static_cast<std::thread*>(_pThread);
  if (worker->joinable()) worker->join();
  // Waiters and claimers give up once the dispatcher is idle; the ring goes
  // only when the last of them has left it.
  atomic::Store(static_cast<unsigned long>(eDispatchIdle), &_nState);
  while (atomic::Fetch(&_nUsers) != 0) ::sched_yield();
  dispatch->tearDownMonitor();
  atomic::Store(0ul, &_nDispatch);
  delete dispatch;
  delete _pExecutor;
  _pExecutor = nullptr;
  delete worker;
  _pThread = nullptr;
  atomic::Store(static_cast<unsigned long>(eDispatchIdle), &_nState);
  return true;
}

}  // namespace quembral::platform::core::reporting

namespace quembral::platform::core {

reporting::ReportingEntry* GetReportingEntry() { return &reporting::ReportingEntry::GetInstance(); }

}  // namespace quembral::platform::core
