/*
 * Checks what an exception object stores, how its subclasses are told apart, and what the throwing
 * macro does on the way to the catch block. The message is kept as text of limited length inside
 * the object, while function and file are kept as the pointers given. The later tests throw
 * through ZNK_THROW_AT, first without a sink of their own and then with a recording sink pushed on
 * the reporting entry, to show that the report arrives before the handler runs.
 */
#include <znk/exception/Exception.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <typeinfo>
#include <vector>

#include <znk/reporting/ReportingEntry.h>
#include <znk/tracer/ISink.h>

#include "core/infrastructure/Report.h"

namespace core = quembral::platform::core;

namespace {

char const* const kFile = "src/core/ansi/infrastructure/FileDataReadStream";

// Messages are compared as text, but function and file as addresses: a copy must carry the same
// pointers, not equal strings. Whoever throws must therefore pass strings that outlive the
// exception, such as literals.
void ExpectSame(core::Exception const& e, core::Exception const& other) {
  EXPECT_EQ(std::wstring(e.message()), std::wstring(other.message()));
  EXPECT_EQ(e.function(), other.function());
  EXPECT_EQ(e.file(), other.file());
  EXPECT_EQ(e.line(), other.line());
}

}  // namespace

TEST(Exception, MessageIsCutAt511) {
  struct Case {
    std::size_t length;
    // One row past the limit shows the cut: 512 characters go in and 511 stay. Nothing is thrown
    // for a message that is too long.
    std::size_t stored;
  } const cases[] = {{0, 0}, {1, 1}, {510, 510}, {511, 511}, {512, 511}, {600, 511}};
  for (auto const& c : cases) {
    std::wstring text(c.length, L'x');
    core::Exception e(text.c_str(), "read", kFile, 7);
    EXPECT_EQ(std::wcslen(e.message()), c.stored) << c.length;
    EXPECT_EQ(std::wstring(e.message()), text.substr(0, c.stored));
    core::Exception copy(e);
    EXPECT_EQ(std::wcslen(copy.message()), c.stored);
  }
  // A null message is allowed and becomes an empty text.
  core::Exception none(nullptr, "f", kFile, 1);
  EXPECT_EQ(none.message()[0], 0);
}

TEST(Exception, RecordsTheSiteAndCopies) {
  core::IOException e(L"File read error", "read", kFile, 42);
  EXPECT_STREQ(e.function(), "read");
  EXPECT_EQ(e.file(), kFile);  // the pointer itself is kept
  EXPECT_EQ(e.line(), 42u);
  core::IOException copy(e);
  ExpectSame(copy, e);
  core::Exception assigned(L"other", "g", "src/x", 1);
  assigned = e;
  ExpectSame(assigned, e);
  // Assigning an object to itself must leave the message and the site intact.
  assigned = assigned;
  ExpectSame(assigned, e);
}

TEST(Exception, TypeAndMarkers) {
  core::Exception base(L"m", "f", "src/f", 1);
  core::IOException io(L"m", "f", "src/f", 1);
  core::NotImplementedException ni(L"m", "f", "src/f", 1);
  core::MemoryException mem(L"m", "f", "src/f", 1);
  core::ContractException contract(L"m", "f", "src/f", 1);
  core::PreconditionException pre(L"m", "f", "src/f", 1);
  core::PostconditionException post(L"m", "f", "src/f", 1);
  core::PackageException package(L"m", "f", "src/f", 1);
  core::PackagePermissionException permission(L"m", "f", "src/f", 1);
  core::Exception const* all[] = {&base, &io, &ni, &mem, &contract, &pre, &post, &package, &permission};
  for (core::Exception const* e : all) {
    // Called through the base pointer, type() gives the same answer for all nine classes, so it
    // cannot tell them apart; the marker methods below or the C++ type can.
    EXPECT_STREQ(e->type(), "{none}");
  }
  EXPECT_STREQ(io.IO(), "IOException");
  EXPECT_STREQ(ni.NotImplemented(), "NotImplementedException");
  EXPECT_STREQ(mem.Memory(), "MemoryException");
  EXPECT_STREQ(contract.Contract(), "ContractException");
  // Precondition and postcondition exceptions inherit the contract marker next to their own.
  EXPECT_STREQ(pre.Contract(), "ContractException");
  EXPECT_STREQ(pre.Precondition(), "PreconditionException");
  EXPECT_STREQ(post.Contract(), "ContractException");
  EXPECT_STREQ(post.Postcondition(), "PostconditionException");
  // The subclasses add no data, so copying one into a plain Exception, as the assignment test
  // does, loses no field.
  static_assert(sizeof(core::PackagePermissionException) == sizeof(core::Exception));
  static_assert(sizeof(core::PreconditionException) == sizeof(core::Exception));
}

TEST(Exception, HeapObjectsGoBackToThePool) {
  core::Exception* e = new core::PreconditionException(L"iTable < _oTables.size()", "table", "src/t", 3);
  EXPECT_STREQ(dynamic_cast<core::PreconditionException*>(e)->Precondition(), "PreconditionException");
  // Deleted through a base pointer although the object is a PreconditionException, so this depends
  // on a virtual destructor.
  delete e;
}

namespace {

// The site is passed in by hand, so "read" and 99 are what the handlers see, whatever this
// function is called and wherever it stands.
[[noreturn]] void FailRead() { ZNK_THROW_AT(core::IOException, L"File read error", "read", kFile, 99); }

}  // namespace

TEST(Exception, ThrowWithoutSinkStillThrowsTheChosenClass) {
  try {
    FailRead();
    FAIL() << "no throw";
  } catch (core::IOException const& e) {
    EXPECT_EQ(std::wstring(e.message()), L"File read error");
    EXPECT_STREQ(e.function(), "read");
    EXPECT_STREQ(e.file(), kFile);
    EXPECT_EQ(e.line(), 99u);
    // typeid of a reference gives the type of the object really thrown, so this would show a throw
    // that had cut it down to the base.
    EXPECT_EQ(typeid(e), typeid(core::IOException));
  }
  // Throws the subclass and expects the base: a handler for ContractException must catch a
  // precondition failure.
  EXPECT_THROW(ZNK_THROW_AT(core::PreconditionException, L"x != 0", __func__, "src/t", __LINE__),
               core::ContractException);
  // A contract report returns normally.
  ZNK_REPORT_CONTRACT(L"Contract Precondition violated: x, function __func__ returning void");
}

namespace {

// Records the lines delivered through each report operation.
class RecordingSink : public core::tracer::ISink {
 public:
  void info(core::string::WideString text, unsigned long long, unsigned long) override { _add(L"info", text); }
  void warning(core::string::WideString text, unsigned long long, unsigned long) override { _add(L"warning", text); }
  void error(core::string::WideString text, unsigned long long, unsigned long) override { _add(L"error", text); }
  void assertion(core::string::WideString text, unsigned long) override { _add(L"assertion", text); }
  void exception(core::string::WideString text, unsigned long) override { _add(L"exception", text); }
  // Gets its own tag, so that a report made with the exception object differs from one made with a
  // text.
  void exception(core::Exception const& e, unsigned long) override { _add(L"exception&", e.message()); }

  std::vector<std::wstring> lines;

 private:
  void _add(wchar_t const* kind, core::string::WideString const& text) {
    lines.push_back(std::wstring(kind) + L"|" + std::wstring(text.string()));
  }
};

// The length check comes first, because the start position would wrap around if the tail were
// longer than the text.
bool EndsWith(std::wstring const& s, std::wstring const& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(Exception, ThrowReportsToTheSinkBeforeTheCallerCatches) {
  auto* entry = core::GetReportingEntry();
  // The entry is initialized before the sink is pushed and terminated at the end, while the local
  // sink still exists, as the entry was given its address.
  ASSERT_TRUE(entry->initialize());
  RecordingSink sink;
  entry->pushTracer(&sink);
  std::size_t seen = 0;
  try {
    FailRead();
  } catch (core::Exception const& e) {
    // Taken at the start of the handler: a count of one here means the line was delivered before
    // control reached the catch block.
    seen = sink.lines.size();
    ASSERT_EQ(seen, 1u);
    // rfind from position 0 is a test for a prefix. The tag shows that the text form of
    // exception() was used.
    EXPECT_EQ(sink.lines[0].rfind(L"exception|[", 0), 0u) << std::string(sink.lines[0].begin(), sink.lines[0].end());
    EXPECT_TRUE(EndsWith(sink.lines[0], L") EXCEPTION: File read error\n"));
    EXPECT_EQ(std::wstring(e.message()), L"File read error");
  }
  EXPECT_EQ(seen, 1u);
  EXPECT_TRUE(entry->terminate());
}

TEST(Exception, MessageFromATemporaryString) {
  core::string::WideString prefix(L"File ");
  try {
    // The joined string is a temporary that is gone by the time the handler runs, so the exception
    // must have copied the text.
    ZNK_THROW_AT(core::IOException, prefix.concat(core::string::WideString(L"write error")), "write", "src/w", 5);
  } catch (core::Exception const& e) {
    EXPECT_EQ(std::wstring(e.message()), L"File write error");
  }
  try {
    // The cast gives the null a pointer type; a bare nullptr would not say which kind of string is
    // meant.
    ZNK_THROW_AT(core::Exception, static_cast<wchar_t const*>(nullptr), "f", "src/f", 1);
  } catch (core::Exception const& e) {
    EXPECT_EQ(e.message()[0], 0);
  }
}
