#pragma once

#include <znk/string/IString.h>
#include <znk/string/StringContent.h>

namespace quembral::platform::core::string {

// The operations that every string class offers in the same form, written
// once over the class's StringContent. D is the string class itself; it
// answers its handle through _content() and makes results from a handle
// through a private constructor taking an Adopt tag.
template <typename D, typename T>
class StringOperations {
 public:
  T const* value() const noexcept { return _c().value(); }
  T const* string() const noexcept { return _c().string(); }
  operator T const*() const noexcept { return _c().string(); }

  // Null sorts before every other string; otherwise the text order of the
  // unit type, up to the first zero unit.
  int compare(D const& other) const noexcept { return _same(other) ? 0 : _c().compare(other._content()); }
  int _compare(D const& other) const noexcept { return compare(other); }
  int fastCompare(D const& other) const noexcept { return _c().compare(other._content()); }
  int compare(T const* text) const noexcept { return _c().compare(text); }
  // A cheap total order (length first, then units from the end), not the
  // lexicographic one.
  int fastReverseCompare(D const& other) const noexcept { return _c().fastReverseCompare(other._content()); }

  // Hidden friends over the class itself, so that both operands match
  // exactly and no reversed candidate competes.
  friend bool operator==(D const& a, D const& b) noexcept { return a.compare(b) == 0; }
  friend bool operator!=(D const& a, D const& b) noexcept { return a.compare(b) != 0; }
  friend bool operator<(D const& a, D const& b) noexcept { return a.compare(b) < 0; }
  friend bool operator>(D const& a, D const& b) noexcept { return a.compare(b) > 0; }
  friend bool operator==(D const& a, T const* text) noexcept { return a.compare(text) == 0; }
  friend bool operator!=(D const& a, T const* text) noexcept { return a.compare(text) != 0; }
  friend bool operator<(D const& a, T const* text) noexcept { return a.compare(text) < 0; }
  friend bool operator>(D const& a, T const* text) noexcept { return a.compare(text) > 0; }

  // Searches answer a unit index or -1. find stops at the first zero unit,
  // rfind looks at every unit.
  long find(T unit, unsigned long start = 0) const noexcept { return _c().find(unit, start); }
  long find(T const* text, unsigned long start = 0) const noexcept { return _c().find(text, start); }
  long rfind(T unit) const noexcept { return _c().rfind(unit); }

  // Null when this string is null or start > length; a negative or too
  // large count takes the rest.
  D substr(unsigned long start, long long count = -1) const { return _adopt(_c().substr(start, count)); }

  D concat(D const& a) const { return _concat({&_c(), &a._content()}); }
  D concat(D const& a, D const& b) const { return _concat({&_c(), &a._content(), &b._content()}); }
  D concat(D const& a, D const& b, D const& c) const {
    return _concat({&_c(), &a._content(), &b._content(), &c._content()});
  }
  D concat(D const& a, D const& b, D const& c, D const& d) const {
    return _concat({&_c(), &a._content(), &b._content(), &c._content(), &d._content()});
  }

 protected:
  struct Adopt {};
  using Content = StringContent<T>;

  StringOperations() = default;

 private:
  D const& _d() const noexcept { return static_cast<D const&>(*this); }
  Content const& _c() const noexcept { return _d()._content(); }
  bool _same(D const& other) const noexcept { return &other == &_d(); }
  static D _adopt(Content&& content) { return D(Adopt{}, static_cast<Content&&>(content)); }
  template <unsigned N>
  static D _concat(Content const* const (&pieces)[N]) {
    return _adopt(Content::Concat(pieces, N));
  }
};

// The part of a string class that keeps its own handle: the IString
// operations over it, the copies from text, and the handle itself. D is the
// string class; it adds its constructors, conversions and set().
template <typename D, typename T>
class StringHolder : public IString, public StringOperations<D, T> {
 protected:
  using Content = typename StringOperations<D, T>::Content;

 public:
  // The same as the constructor of the same form.
  void copy(T const* text, unsigned long size) { _oContent = Content::FromBytes(text, size); }
  void copy(T const* text) { _oContent = Content::FromTerminated(text); }

  unsigned long bytes() const override { return _oContent.bytes(); }
  unsigned long length() const override { return _oContent.length(); }
  bool isEmpty() const override { return _oContent.length() == 0; }
  void detach() override { _oContent.detach(); }
  void _detach() noexcept { _oContent.detach(); }

  Content const& _content() const noexcept { return _oContent; }
  Content& _content() noexcept { return _oContent; }

 protected:
  StringHolder() noexcept = default;
  // A text and its size in bytes; a remainder below one unit is ignored.
  StringHolder(T const* text, unsigned long size) : _oContent(Content::FromBytes(text, size)) {}
  // The units before the first zero unit.
  explicit StringHolder(T const* text) : _oContent(Content::FromTerminated(text)) {}
  explicit StringHolder(Content&& content) noexcept : _oContent(static_cast<Content&&>(content)) {}
  StringHolder(StringHolder const&) = default;
  StringHolder& operator=(StringHolder const&) = default;
  ~StringHolder() override = default;

  Content _oContent;
};

}  // namespace quembral::platform::core::string
