#pragma once

namespace quembral::platform::core::io {

// Origin of a seek; the values go to the platform's seek unchanged.
enum teStreamPosition { eStreamBegin = 0, eStreamCurrent = 1, eStreamEnd = 2 };

}  // namespace quembral::platform::core::io
