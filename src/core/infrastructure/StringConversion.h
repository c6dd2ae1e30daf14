#pragma once

// The conversions among the four string classes, written once over their
// handles and the buffer codecs of StringAlgorithm.

#include <znk/string/IString.h>
#include <znk/string/StringContent.h>
#include <znk/string/UTF16String.h>
#include <znk/string/UTF32String.h>
#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>

#include <type_traits>

namespace quembral::platform::core::string::conversion {

template <typename From, typename To>
using Codec = unsigned long (*)(From const*, unsigned long, To*, unsigned long);

// The codec's output over the source's bytes as a new block, sized by a
// counting call; a result below one unit gives the empty string (also for a
// null source).
template <typename To, typename From>
StringContent<To> Convert(StringContent<From> const& source, Codec<From, To> codec) {
  From const* units = source.string();
  unsigned long bytes = source.bytes();
  unsigned long size = codec(units, bytes, nullptr, 0);
  unsigned long n = (size + sizeof(To) - 1) / sizeof(To);
  if (n == 0) return StringContent<To>::Empty();
  StringContent<To> result;
  To* out = StringContent<To>::_Allocate(n, result);
  codec(units, bytes, out, (n + 1) * sizeof(To));
  result._truncate(size / sizeof(To));
  return result;
}

// As Convert, but a null source stays null (the conversion constructors).
template <typename To, typename From>
StringContent<To> ConvertKeepingNull(StringContent<From> const& source, Codec<From, To> codec) {
  if (source.isNull()) return StringContent<To>();
  return Convert<To>(source, codec);
}

// Output into a caller's buffer: the null string answers 0 and writes
// nothing; otherwise the codec's byte count, with a terminating unit
// written after the output when there is a destination.
template <typename To, typename From>
unsigned long Output(StringContent<From> const& source, Codec<From, To> codec, To* destination,
                     unsigned long capacity) {
  if (source.isNull()) return 0;
  unsigned long size = codec(source.value(), source.bytes(), destination, capacity);
  if (destination != nullptr) destination[size / sizeof(To)] = 0;
  return size;
}

// set(IString const&) for every class: nothing for the object itself, a
// shared handle from the same class, the class's _set for the others.
template <typename Self>
void Set(Self& self, IString const& other) {
  if (&other == &self) return;
  auto tryAs = [&](auto* tag) {
    using Other = std::remove_pointer_t<decltype(tag)>;
    Other const* source = dynamic_cast<Other const*>(&other);
    if (source == nullptr) return false;
    if constexpr (std::is_same_v<Self, Other>) {
      self = *source;
    } else {
      self._set(*source);
    }
    return true;
  };
  tryAs(static_cast<WideString*>(nullptr)) || tryAs(static_cast<UTF32String*>(nullptr)) ||
      tryAs(static_cast<UTF8String*>(nullptr)) || tryAs(static_cast<UTF16String*>(nullptr));
}

}  // namespace quembral::platform::core::string::conversion

// The members that every class holding its own handle defines alike.
#define ZNK_STRING_CLASS_COMMON_MEMBERS(Class)                 \
  Class::~Class() = default;                                   \
  Class& Class::operator=(Class const& other) noexcept {       \
    _oContent = other._oContent;                               \
    return *this;                                              \
  }                                                            \
  void Class::set(IString const& other) { conversion::Set(*this, other); }
