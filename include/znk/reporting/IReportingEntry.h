#pragma once

#include <znk/export.h>
#include <znk/tracer/ISink.h>

namespace quembral::platform::core::reporting {

// The reporting entry as a host may hold it: a sink that also manages the
// sinks it forwards to and its delivery worker.
class ZNK_API IReportingEntry : public tracer::ISink {
 public:
  virtual tracer::ISink* getTracer() const = 0;
  virtual void pushTracer(tracer::ISink* sink) = 0;
  virtual bool initialize() = 0;
  virtual bool terminate() = 0;
};

}  // namespace quembral::platform::core::reporting
