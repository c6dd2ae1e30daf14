// The platform layer is header-only (Atomic.h, Clock.h); this unit keeps the
// folder a part of the library's sources.
#include "core/platform/Atomic.h"
#include "core/platform/Clock.h"
