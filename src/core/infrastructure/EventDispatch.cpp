#include "core/infrastructure/EventDispatch.h"

#include <znk/time/Time.h>

#include "core/thread/infrastructure/AtomicLock.h"

#include <pthread.h>
#include <sched.h>

#include <cwchar>
#include <string>

namespace quembral::platform::core::reporting {

namespace {

using Dispatch = ReportingEntry::_EventDispatch;
using SinkLock = thread::AtomicCompareAndSwapLock<unsigned long>;

unsigned long CurrentThread() noexcept { return static_cast<unsigned long>(pthread_self()); }

// The dispatcher whose worker loop this thread runs, if any.
thread_local Dispatch const* tpWorkerOf = nullptr;

void AppendDecimal(std::wstring& out, unsigned long long value) {
  wchar_t digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

void AppendBody(std::wstring& out, int level, unsigned long long code) {
  switch (level) {
    case ReportingEntry::eLevelInfo:
    case ReportingEntry::eLevelWarning:
    case ReportingEntry::eLevelError: {
      static wchar_t const* const kWords[] = {L"INFO", L"WARNING", L"ERROR"};
      out.append(kWords[level]);
      if (code != 0) {
        out.append(L" #");
        AppendDecimal(out, code);
        out.append(L" : ");
      } else {
        out.append(L": ");
      }
      return;
    }
    case ReportingEntry::eLevelAssertion:
      out.append(L"ASSERTION: ");
      return;
    case ReportingEntry::eLevelException:
      out.append(L"EXCEPTION: ");
      return;
    default:
      out.append(L"{?}: ");
  }
}

// One sink call for one line; what a sink throws costs that line only.
void DeliverTo(tracer::ISink* sink, string::WideString const& line, Dispatch::_Event const& event) {
  try {
    switch (event.nLevel) {
      case ReportingEntry::eLevelWarning:
        sink->warning(line, event.nCode, event.nThreadId);
        break;
      case ReportingEntry::eLevelError:
        sink->error(line, event.nCode, event.nThreadId);
        break;
      case ReportingEntry::eLevelAssertion:
        sink->assertion(line, event.nThreadId);
        break;
      case ReportingEntry::eLevelException:
        sink->exception(line, event.nThreadId);
        break;
      default:
        sink->info(line, event.nCode, event.nThreadId);
    }
  } catch (...) {
  }
}

}  // namespace

string::WideString FormatReportLine(std::wstring& line, unsigned long sequence, wchar_t const* time,
                                    unsigned long threadId, int level, unsigned long long code,
                                    string::WideString const& message) {
  auto const& content = message._content();
  line.clear();
  line.push_back(L'[');
  AppendDecimal(line, sequence);
  line.append(L"][");
  if (time != nullptr) line.append(time);
  line.append(L"] (");
  AppendDecimal(line, threadId);
  line.append(L") ");
  AppendBody(line, level, code);
  line.append(content.string(), content.length());
  line.push_back(L'\n');
  return string::WideString(line.data(), line.size() * sizeof(wchar_t));
}

string::WideString FormatReportLine(unsigned long sequence, wchar_t const* time, unsigned long threadId,
                                    int level, unsigned long long code, string::WideString const& message) {
  std::wstring line;
  return FormatReportLine(line, sequence, time, threadId, level, code, message);
}

ReportingEntry::_EventDispatch::_EventDispatch(unsigned long volatile* state) : _pState(state), _aRing{} {
  try {
    for (auto& slot : _aRing) slot = new _Event;
  } catch (...) {
    for (auto* slot : _aRing) delete slot;
    throw;
  }
  _oMonitor.setup();
}

ReportingEntry::_EventDispatch::~_EventDispatch() {
  for (auto* slot : _aRing) delete slot;
  _oMonitor.tearDown();
}

unsigned long ReportingEntry::_EventDispatch::_state() noexcept { return atomic::Fetch(_pState); }

bool ReportingEntry::_EventDispatch::IsWorkerOf(_EventDispatch const* dispatch) noexcept {
  return dispatch != nullptr && tpWorkerOf == dispatch;
}

void ReportingEntry::_EventDispatch::stop() noexcept {
  atomic::CompareAndSwap64Barrier(static_cast<unsigned long>(eDispatchRunning),
                                  static_cast<unsigned long>(eDispatchStopping), _pState);
  _oMonitor.wakeUp();
}

void ReportingEntry::_EventDispatch::restart() noexcept {
  _oMonitor.setup();
  atomic::CompareAndSwap64Barrier(static_cast<unsigned long>(eDispatchIdle),
                                  static_cast<unsigned long>(eDispatchRunning), _pState);
}

void ReportingEntry::_EventDispatch::terminated() noexcept {
  atomic::CompareAndSwap64Barrier(static_cast<unsigned long>(eDispatchRunning),
                                  static_cast<unsigned long>(eDispatchTerminating), _pState);
  _oMonitor.wakeUp();
}

bool ReportingEntry::_EventDispatch::done() noexcept { return _state() != eDispatchRunning; }

void ReportingEntry::_EventDispatch::pushTracer(tracer::ISink* sink) {
  try {
    if (onWorker()) {
      // The worker holds the sink-list lock while it calls this sink.
      _vAdded.push_back(sink);
      return;
    }
    SinkLock lock(&_nSinkLock);
    _vSinks.push_back(sink);
  } catch (...) {
    // The list could not grow: the sink stays unregistered.
  }
}

Dispatch::_Event* ReportingEntry::_EventDispatch::_tryClaim() noexcept {
  for (auto* slot : _aRing) {
    if (atomic::CompareAndSwap64Barrier(static_cast<unsigned long>(eSlotFree),
                                        static_cast<unsigned long>(eSlotFilling), &slot->nState)) {
      return slot;
    }
  }
  return nullptr;
}

Dispatch::_Event* ReportingEntry::_EventDispatch::_next() noexcept {
  for (;;) {
    if (_Event* slot = _tryClaim()) return slot;
    ::sched_yield();
    if (atomic::LoadAcquire(_pState) == eDispatchIdle) return nullptr;
  }
}

void ReportingEntry::_EventDispatch::pushEvent(int level, string::WideString const& text,
                                               unsigned long long code, unsigned long threadId) {
  // A report made by a sink runs on the worker, which alone frees slots: it
  // takes a free slot if there is one and never waits.
  const bool worker = onWorker();
  _Event* slot = nullptr;
  unsigned long sequence = 0;
  {
    ScopedAdmission publishing(&_nPublishing, [this] { return _state() == eDispatchRunning; });
    if (!publishing) return;
    slot = worker ? _tryClaim() : _next();
    if (slot == nullptr) return;
    // Counted in as publishing, a stop waits for this report anyway: a look
    // at the state is enough here.
    if (atomic::LoadAcquire(_pState) != eDispatchRunning) {
      // Stopping or ending: a worker may no longer look at this slot.
      atomic::Store(static_cast<unsigned long>(eSlotFree), &slot->nState);
      return;
    }
    try {
      Time::CurrentTime(slot->oTime);
      slot->oMessage = text;
    } catch (...) {
      atomic::Store(static_cast<unsigned long>(eSlotFree), &slot->nState);
      throw;
    }
    sequence = atomic::Add64Barrier(1, &ReportingEntry::_knSQID);
    slot->nSequence = sequence;
    slot->nCode = code;
    slot->nLevel = level;
    slot->nThreadId = threadId != 0 ? threadId : CurrentThread();
    atomic::Store(static_cast<unsigned long>(eSlotReady), &slot->nState);
  }
  _oMonitor.wakeUp();
  if (worker || (level != eLevelAssertion && level != eLevelException)) return;
  while (atomic::LoadAcquire(&slot->nDelivered) < sequence && atomic::LoadAcquire(_pState) != eDispatchIdle) {
    ::sched_yield();
  }
}

void ReportingEntry::_EventDispatch::_deliver(_Event& event) {
  string::WideString line;
  try {
    line = FormatReportLine(_sLine, event.nSequence, _timeText(event.oTime), event.nThreadId, event.nLevel,
                            event.nCode, event.oMessage);
  } catch (...) {
    // Out of memory: the line is lost, the slot still comes free below.
  }
  SinkLock lock(&_nSinkLock);
  if (!line._content().isNull()) {
    for (auto* sink : _vSinks) DeliverTo(sink, line, event);
  }
  if (!_vAdded.empty()) {
    try {
      _vSinks.insert(_vSinks.end(), _vAdded.begin(), _vAdded.end());
    } catch (...) {
    }
    _vAdded.clear();
  }
  // The text stays referenced until the slot is reused: releasing it here
  // would make the worker and the reporters fight over its count.
  atomic::Store(event.nSequence, &event.nDelivered);
  atomic::Store(static_cast<unsigned long>(eSlotFree), &event.nState);
}

namespace {
bool SameStamp(W3CTime const& a, W3CTime const& b) noexcept {
  if (a.getYear() != b.getYear() || a.getMonth() != b.getMonth() || a.getDay() != b.getDay() ||
      a.getHour() != b.getHour() || a.getMinute() != b.getMinute() || a.getSecond() != b.getSecond()) {
    return false;
  }
  wchar_t const* za = a.getW3CTimeZone();
  wchar_t const* zb = b.getW3CTimeZone();
  return za != nullptr && zb != nullptr && std::wcscmp(za, zb) == 0;
}
}  // namespace

// Reports arrive many to a second: the text of the last stamp is reused
// while the stamp stays the same. Null when the stamp has no text.
wchar_t const* ReportingEntry::_EventDispatch::_timeText(W3CTime const& time) {
  if (_bLastTimeValid && SameStamp(time, _oLastTime)) return _sLastTime.c_str();
  _bLastTimeValid = false;
  wchar_t const* text = time.getW3CTime();
  if (text == nullptr) return nullptr;
  _sLastTime.assign(text);
  _oLastTime = time;
  _bLastTimeValid = true;
  return _sLastTime.c_str();
}

unsigned ReportingEntry::_EventDispatch::_pass() {
  unsigned delivered = 0;
  for (auto* slot : _aRing) {
    // A look only: a locked read of every slot on every pass would fight
    // the reporters over the lines of the ring.
    if (atomic::LoadAcquire(&slot->nState) != eSlotReady) continue;
    _deliver(*slot);
    ++delivered;
  }
  return delivered;
}

// Delivers until no reporter that still saw the dispatcher running can
// publish any more, so that a stop loses nothing that was accepted.
unsigned ReportingEntry::_EventDispatch::_drain() {
  unsigned delivered = 0;
  for (;;) {
    const bool quiet = atomic::Fetch(&_nPublishing) == 0;
    const unsigned n = _pass();
    delivered += n;
    if (n == 0 && quiet) return delivered;
    if (n == 0) ::sched_yield();
  }
}

void ReportingEntry::_EventDispatch::_clearSinks() noexcept {
  SinkLock lock(&_nSinkLock);
  _vSinks.clear();
  _vAdded.clear();
}

void ReportingEntry::_EventDispatch::execute() {
  tpWorkerOf = this;
  for (;;) {
    // The worker only looks at the state; the counts it must not miss are
    // read with a locked read in _drain().
    const unsigned long state = atomic::LoadAcquire(_pState);
    if (state == eDispatchTerminating) break;
    if (state == eDispatchStopping) {
      _drain();
      _clearSinks();
      break;
    }
    if (state != eDispatchRunning) break;
    const unsigned delivered = _pass();
    _oMonitor.pass(delivered != 0, atomic::LoadAcquire(_pState) == eDispatchRunning);
  }
  tpWorkerOf = nullptr;
  atomic::Store(static_cast<unsigned long>(eDispatchIdle), _pState);
}

}  // namespace quembral::platform::core::reporting
