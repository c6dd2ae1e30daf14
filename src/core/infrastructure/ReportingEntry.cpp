#include <znk/reporting/ReportingEntry.h>

namespace quembral::platform::core::reporting {

// Until the delivery service exists the entry accepts every report and
// drops it, as the running service does before initialize().

unsigned long ReportingEntry::_knSQID = 0;

ReportingEntry::ReportingEntry()
    : _nState(eDispatchIdle), _pDispatch(nullptr), _pExecutor(nullptr), _pThread(nullptr), _bInitialized(false) {}

ReportingEntry::~ReportingEntry() = default;

ReportingEntry& ReportingEntry::GetInstance() {
  static ReportingEntry* koEntry = new ReportingEntry();
  return *koEntry;
}

void ReportingEntry::info(string::WideString, unsigned long long, unsigned long) {}
void ReportingEntry::warning(string::WideString, unsigned long long, unsigned long) {}
void ReportingEntry::error(string::WideString, unsigned long long, unsigned long) {}
void ReportingEntry::assertion(string::WideString, unsigned long) {}
void ReportingEntry::exception(string::WideString, unsigned long) {}
void ReportingEntry::exception(Exception const&, unsigned long) {}

tracer::ISink* ReportingEntry::getTracer() const { return const_cast<ReportingEntry*>(this); }
void ReportingEntry::pushTracer(tracer::ISink*) {}
bool ReportingEntry::initialize() { return false; }
bool ReportingEntry::terminate() { return true; }

}  // namespace quembral::platform::core::reporting

namespace quembral::platform::core {

reporting::ReportingEntry* GetReportingEntry() { return &reporting::ReportingEntry::GetInstance(); }

}  // namespace quembral::platform::core
