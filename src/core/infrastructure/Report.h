#pragma once

// Report-then-throw and contract reports. Use only in .cpp files: the
// source path comes from each file's ZNK_SOURCE_PATH.

#include <znk/exception/Exception.h>
#include <znk/reporting/ReportingEntry.h>
#include <znk/string/WideString.h>

// Builds the exception with the site's function, file and line, reports its
// message to the reporting entry, then throws a copy as ExceptionClass.
#define ZNK_THROW_AT(ExceptionClass, msg, function, file, line)                                          \
  do {                                                                                                    \
    /* Held as a string so that a temporary message outlives the report. */                              \
    ::quembral::platform::core::string::WideString const _znkText(msg);                                   \
    ExceptionClass _znkException(_znkText.string(), (function), (file), (line));                          \
    ::quembral::platform::core::GetReportingEntry()->exception(_znkText, 0);                              \
    throw _znkException;                                                                                  \
  } while (0)

#define ZNK_THROW(ExceptionClass, msg) ZNK_THROW_AT(ExceptionClass, msg, __func__, ZNK_SOURCE_PATH, __LINE__)

// A broken contract that must not throw: reported as an error, the caller
// then returns.
#define ZNK_REPORT_CONTRACT(text)                                                                         \
  ::quembral::platform::core::GetReportingEntry()->error(::quembral::platform::core::string::WideString(text), \
                                                         0, 0)
