#include "core/infrastructure/xml/ChainReport.h"

#include <znk/reporting/ReportingEntry.h>
#include <znk/string/WideString.h>

namespace quembral::platform::core::xml {

void ReportLostOutput() noexcept {
  try {
    GetReportingEntry()->exception(string::WideString(L"XML output lost: the writer failed while the output chain was released"), 0);
  } catch (...) {
    // Nothing is left to tell it to.
  }
}

}  // namespace quembral::platform::core::xml
