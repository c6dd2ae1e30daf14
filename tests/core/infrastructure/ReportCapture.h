/*
 * Funnels the sink callbacks into one list of Delivery records. Each override calls add(), which
 * copies the text, runs onLine and then appends under _mutex; deliveries() and count() take the
 * same lock, so a test thread can read while the worker still writes. WaitFor() is the way to
 * await lines that arrive after the reporting call has returned. onLine itself is read without a
 * lock, so set it before the sink is registered.
 */
#pragma once

// A sink that records what the reporting worker hands it, for the tests of
// the reporting service.

#include <znk/exception/Exception.h>
#include <znk/string/WideString.h>
#include <znk/tracer/ISink.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reporting_test {

using quembral::platform::core::Exception;
using quembral::platform::core::string::WideString;

struct Delivery {
  std::string kind;  // "info", "warning", "error", "assertion", "exception"
  std::wstring line;
  unsigned long long code;
  unsigned long threadId;
};

inline std::wstring Text(WideString const& s) {
  return std::wstring(s._content().string(), s._content().length());
}

class CaptureSink : public quembral::platform::core::tracer::ISink {
 public:
  // Runs on the worker before each line is recorded.
  std::function<void(Delivery const&)> onLine;

  void info(WideString text, unsigned long long code, unsigned long tid) override { add("info", text, code, tid); }
  void warning(WideString text, unsigned long long code, unsigned long tid) override {
    add("warning", text, code, tid);
  }
  void error(WideString text, unsigned long long code, unsigned long tid) override { add("error", text, code, tid); }
  void assertion(WideString text, unsigned long tid) override { add("assertion", text, 0, tid); }
  void exception(WideString text, unsigned long tid) override { add("exception", text, 0, tid); }
  void exception(Exception const& e, unsigned long tid) override { add("exception", WideString(e.message()), 0, tid); }

  // Returns a copy, so the caller can iterate while the worker appends more.
  std::vector<Delivery> deliveries() {
    std::lock_guard<std::mutex> guard(_mutex);
    return _deliveries;
  }
  std::size_t count() {
    std::lock_guard<std::mutex> guard(_mutex);
    return _deliveries.size();
  }

 private:
  void add(char const* kind, WideString const& text, unsigned long long code, unsigned long tid) {
    Delivery d{kind, Text(text), code, tid};
    // The hook runs outside the lock, so it may block or sleep without stalling count() and
    // deliveries(). If it throws, the line is never recorded.
    if (onLine) onLine(d);
    std::lock_guard<std::mutex> guard(_mutex);
    _deliveries.push_back(d);
  }

  std::mutex _mutex;
  std::vector<Delivery> _deliveries;
};

// Polls until pred holds or the timeout passes; answers pred().
inline bool WaitFor(std::function<bool()> pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // pred is tested before the clock, so it runs at least once even with a zero timeout.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace reporting_test
