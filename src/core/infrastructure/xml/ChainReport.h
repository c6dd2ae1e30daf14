#pragma once

// Destructors of the output chain cannot pass a failure on: they report it
// here and drop the text that could not be written.

namespace quembral::platform::core::xml {

void ReportLostOutput() noexcept;

}  // namespace quembral::platform::core::xml
