#pragma once

// The one export macro: the library builds with hidden visibility and marks
// what hosts may use.
#if defined(ZNK_BUILDING_LIBRARY)
#define ZNK_API __attribute__((visibility("default")))
#else
#define ZNK_API
#endif

// Internals nested in or derived from exported classes stay out of the
// export table.
#define ZNK_HIDDEN __attribute__((visibility("hidden")))
