#include <znk/exception/Exception.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <typeinfo>

#include "core/infrastructure/Report.h"

namespace core = quembral::platform::core;

namespace {

char const* const kFile = "src/core/ansi/infrastructure/FileDataReadStream";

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
    EXPECT_STREQ(e->type(), "{none}");
  }
  EXPECT_STREQ(io.IO(), "IOException");
  EXPECT_STREQ(ni.NotImplemented(), "NotImplementedException");
  EXPECT_STREQ(mem.Memory(), "MemoryException");
  EXPECT_STREQ(contract.Contract(), "ContractException");
  EXPECT_STREQ(pre.Contract(), "ContractException");
  EXPECT_STREQ(pre.Precondition(), "PreconditionException");
  EXPECT_STREQ(post.Contract(), "ContractException");
  EXPECT_STREQ(post.Postcondition(), "PostconditionException");
  static_assert(sizeof(core::PackagePermissionException) == sizeof(core::Exception));
  static_assert(sizeof(core::PreconditionException) == sizeof(core::Exception));
}

TEST(Exception, HeapObjectsGoBackToThePool) {
  core::Exception* e = new core::PreconditionException(L"iTable < _oTables.size()", "table", "src/t", 3);
  EXPECT_STREQ(dynamic_cast<core::PreconditionException*>(e)->Precondition(), "PreconditionException");
  delete e;
}

namespace {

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
    EXPECT_EQ(typeid(e), typeid(core::IOException));
  }
  EXPECT_THROW(ZNK_THROW_AT(core::PreconditionException, L"x != 0", __func__, "src/t", __LINE__),
               core::ContractException);
  // A contract report returns normally.
  ZNK_REPORT_CONTRACT(L"Contract Precondition violated: x, function __func__ returning void");
}
