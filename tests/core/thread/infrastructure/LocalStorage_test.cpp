#include <znk/exception/Exception.h>
#include <znk/thread/LocalStorage.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace quembral::platform::core;
using thread::local::Key;
using thread::local::Pointer;

namespace {

// Counts the live values, so the tests see what a pointer deletes.
struct Counted {
  static inline int nLive = 0;
  Counted() { ++nLive; }
  ~Counted() { --nLive; }
};

TEST(LocalPointer, ResetKeepsDeletesAndEmpties) {
  Key key;
  {
    Pointer<Counted> pointer(key);
    pointer.reset(nullptr);  // no cell yet: nothing happens
    EXPECT_EQ(pointer.get(), nullptr);
    Counted* first = new Counted;
    pointer.reset(first);
    EXPECT_EQ(pointer.get(), first);
    pointer.reset(first);  // held already: unchanged, not deleted
    EXPECT_EQ(pointer.get(), first);
    EXPECT_EQ(Counted::nLive, 1);
    pointer.reset(new Counted);  // the old value goes
    EXPECT_EQ(Counted::nLive, 1);
    EXPECT_NE(pointer.get(), first);
    pointer.reset(nullptr);  // the cell stays, empty
    EXPECT_EQ(Counted::nLive, 0);
    EXPECT_EQ(pointer.get(), nullptr);
    pointer.reset(new Counted);
  }
  EXPECT_EQ(Counted::nLive, 0);  // the pointer deleted what was left
}

TEST(LocalPointer, EachThreadHasItsOwnValueAndEndedThreadsKeepTheirs) {
  Key key;
  {
    Pointer<Counted> pointer(key);
    pointer.reset(new Counted);
    Counted* seenByOther = nullptr;
    std::thread other([&] {
      seenByOther = pointer.get();
      pointer.reset(new Counted);
    });
    other.join();
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(Counted::nLive, 2);  // the ended thread's value is still registered
  }
  EXPECT_EQ(Counted::nLive, 0);
}

TEST(LocalPointer, DereferenceWithoutAValueThrowsFromTheTemplateSource) {
  Key key;
  Pointer<int> pointer(key);
  try {
    (void)*pointer;
    FAIL() << "no exception";
  } catch (PreconditionException const& e) {
    EXPECT_STREQ(e.message(), L"pT != 0");
    EXPECT_STREQ(e.function(), "operator*");
    EXPECT_STREQ(e.file(), "src/core/thread/infrastructure/LocalStorage");
    EXPECT_EQ(e.line(), 172u);
  }
  pointer.reset(new int(7));
  EXPECT_EQ(*pointer, 7);
  pointer.reset(nullptr);
  EXPECT_THROW((void)*pointer, PreconditionException);
}

}  // namespace
