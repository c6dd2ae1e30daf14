#pragma once

// glibc sets the local time zone up on the first local-time conversion,
// under a lock ThreadSanitizer cannot see. Tests whose threads take time
// stamps include this, so the set-up happens once before any thread starts.

#include <znk/time/Time.h>

#include <ctime>

namespace local_zone_test {

inline bool const kLocalZoneReady = [] {
  ::tzset();
  (void)quembral::platform::core::Time::CurrentTime();
  return true;
}();

}  // namespace local_zone_test
