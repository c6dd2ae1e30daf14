#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/reporting/StreamTracerSink.h>

#include <fstream>

namespace quembral::platform::core::reporting {

// Holds the file stream so that it exists before the StreamTracerSink part
// that refers to it.
class ZNK_API _MemberAsBaseOfWofstream {
 public:
  // Creates or truncates the file; when that fails the stream stays failed
  // and every write to it does nothing.
  explicit _MemberAsBaseOfWofstream(char const* path);

 protected:
  std::wofstream _oStream;
};

// A stream sink on a file of its own, written as UTF-8. A file that cannot
// be created leaves the sink silent.
class ZNK_API FileStreamTracerSink : private _MemberAsBaseOfWofstream, public StreamTracerSink {
 public:
  explicit FileStreamTracerSink(wchar_t const* path);
  ~FileStreamTracerSink() override;

  ZNK_POOLED_ALLOCATION
};

}  // namespace quembral::platform::core::reporting
