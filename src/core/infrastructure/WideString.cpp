#include <znk/string/WideString.h>

namespace quembral::platform::core::string {

WideString::~WideString() = default;

// Hands the member and the argument on: a WideString set from itself gets a
// fresh copy of its own units.
void WideString::set(IString const& other) { _oString.set(other); }
unsigned long WideString::bytes() const { return _oString.bytes(); }
unsigned long WideString::length() const { return _oString.length(); }
bool WideString::isEmpty() const { return _oString.isEmpty(); }
void WideString::detach() { _oString.detach(); }

}  // namespace quembral::platform::core::string
