/*
 * Drives the owning pointers through single-threaded scenarios and checks two visible results: the
 * numbers kept in the shared block and how often destructors or deleters ran. Counted, Base and
 * Derived all report to gDisposed, so the fixture clears it before each of its tests. Where an
 * address has to be used twice, the object is placed in a local buffer and handed over with
 * CountingDeleter instead of being deleted.
 */
#include <znk/memory/PointerTraits.h>
#include <znk/memory/PooledHeap.h>
#include <znk/memory/SharedPtr.h>

#include <gtest/gtest.h>

#include "AllocationFailure.h"

#include <cstdlib>
#include <new>

using namespace quembral::platform::core::memory;

namespace {

// Counts destructor levels, not objects: a Counted adds 1, a Derived adds 2 because its base
// destructor runs as well.
int gDisposed = 0;

struct Counted {
  explicit Counted(int v = 0) : value(v) {}
  ~Counted() { ++gDisposed; }
  int value;
};

struct Base {
  virtual ~Base() { ++gDisposed; }
};
struct Derived : Base {
  ZNK_POOLED_ALLOCATION
  ~Derived() override { ++gDisposed; }
  char payload[40] = {};
};

// Counts its calls and releases nothing: the object lives in a buffer the
// test owns, so objects can be made at the same address again.
struct CountingDeleter {
  // Points into the test's own frame, so a copy of the deleter still reports to the same number.
  // The int must outlive the last strong holder.
  int* calls;
  void operator()(Counted* p) const {
    // The object was made with placement new, so its destructor is called directly; delete on that
    // buffer would be undefined.
    p->~Counted();
    ++*calls;
  }
};

class SharedPtrTest : public ::testing::Test {
 protected:
  void SetUp() override { gDisposed = 0; }
};

}  // namespace

TEST_F(SharedPtrTest, EmptyPointersHaveNoBlock) {
  // The cast gives nullptr the type of an object pointer. A null object gets no block, so copies
  // and weak pointers made from it have nothing to count.
  SharedPtr<Counted> empty(static_cast<Counted*>(nullptr));
  SharedPtr<Counted> copy(empty), assigned;
  assigned = empty;
  WeakPtr<Counted> weak(empty);
  for (const auto* p : {&empty, &copy, &assigned}) {
    EXPECT_EQ(p->counter(), nullptr);
    EXPECT_EQ(p->get(), nullptr);
    EXPECT_EQ(p->count(), 0UL);
  }
  EXPECT_EQ(weak.counter(), nullptr);
  EXPECT_FALSE(weak.lock());
  EXPECT_EQ(gDisposed, 0);
}

TEST_F(SharedPtrTest, CountsFollowStrongAndWeakHolders) {
  SharedPtr<Counted> a(new Counted(7));
  EXPECT_EQ(a.count(), 1UL);
  EXPECT_EQ(a.countUse(), 1UL);
  {
    SharedPtr<Counted> b(a);
    // All strong holders together add one to count(), and each weak holder adds one more, while
    // countUse() counts strong holders alone. With a and b that is 1 and 2; adding w makes it 2
    // and 2.
    EXPECT_EQ(a.count(), 1UL);
    EXPECT_EQ(a.countUse(), 2UL);
    WeakPtr<Counted> w(a);
    EXPECT_EQ(a.count(), 2UL);
    EXPECT_EQ(a.countUse(), 2UL);
    // lock() adds a strong holder, so countUse() goes from 2 to 3 while count() would stay at 2.
    SharedPtr<Counted> c = w.lock();
    EXPECT_EQ(c->value, 7);
    EXPECT_EQ(a.countUse(), 3UL);
  }
  EXPECT_EQ(a.count(), 1UL);
  EXPECT_EQ(a.countUse(), 1UL);
  EXPECT_EQ(gDisposed, 0);
}

TEST_F(SharedPtrTest, LastStrongHolderDisposesAndWeakKeepsTheBlock) {
  WeakPtr<Counted> w;
  {
    SharedPtr<Counted> a(new Counted);
    w = a;
    EXPECT_FALSE(w.expired());
  }
  EXPECT_EQ(gDisposed, 1);
  // The object is gone but w still holds the block. The strong holders' shared unit was given
  // back, which leaves count() at 1.
  EXPECT_NE(w.counter(), nullptr);
  EXPECT_EQ(w.count(), 1UL);
  EXPECT_EQ(w.countUse(), 0UL);
  EXPECT_TRUE(w.expired());
  EXPECT_FALSE(w.lock());
  EXPECT_EQ(w.countUse(), 0UL);  // failed attempts leave it disposed
  // Building a strong pointer from an expired weak one gives an empty pointer and does not throw,
  // unlike std::shared_ptr.
  EXPECT_FALSE(SharedPtr<Counted>(w));
}

TEST_F(SharedPtrTest, AssigningTheSameObjectChangesNothing) {
  SharedPtr<Counted> a(new Counted);
  SharedPtr<Counted> b(a);
  IPointerCounter* block = a.counter();
  // b keeps the object alive here, so a lost or doubled reference shows up as a countUse() other
  // than 2.
  a = a;
  a = b;
  EXPECT_EQ(a.counter(), block);
  EXPECT_EQ(a.countUse(), 2UL);
  EXPECT_EQ(gDisposed, 0);
}

TEST_F(SharedPtrTest, AssignmentDropsTheOldObject) {
  SharedPtr<Counted> a(new Counted(1));
  SharedPtr<Counted> b(new Counted(2));
  a = b;
  EXPECT_EQ(gDisposed, 1);
  EXPECT_EQ(a->value, 2);
  EXPECT_EQ(b.countUse(), 2UL);
}

TEST_F(SharedPtrTest, ResetWithTheHeldPointerChangesNothingOtherwiseDisposes) {
  Counted* p = new Counted(1);
  SharedPtr<Counted> a(p);
  IPointerCounter* block = a.counter();
  // p already has a block. Releasing it first would leave a holding a deleted object, so the same
  // pointer must be ignored.
  a.reset(p);
  EXPECT_EQ(a.counter(), block);
  EXPECT_EQ(gDisposed, 0);
  a.reset(new Counted(2));
  EXPECT_EQ(gDisposed, 1);
  EXPECT_EQ(a->value, 2);
  a.reset(nullptr);
  EXPECT_EQ(gDisposed, 2);
  EXPECT_FALSE(a);
  EXPECT_EQ(a.counter(), nullptr);
}

TEST_F(SharedPtrTest, DeleterRunsOnceWithTheObject) {
  int calls = 0;
  alignas(Counted) unsigned char buffer[sizeof(Counted)];
  {
    SharedPtr<Counted> a(new (buffer) Counted(5), CountingDeleter{&calls});
    SharedPtr<Counted> b(a);
    EXPECT_EQ(b->value, 5);
  }
  EXPECT_EQ(calls, 1);
}

TEST_F(SharedPtrTest, VirtualAndPooledDeletionOfADerivedObject) {
  {
    SharedPtr<Base> base(new Derived);
    // The temporary hands its block over to the Base pointer and is destroyed at the end of the
    // statement, so one strong holder remains.
    SharedPtr<Base> fromDerived = SharedPtr<Derived>(new Derived);
    EXPECT_EQ(fromDerived.countUse(), 1UL);
  }
  EXPECT_EQ(gDisposed, 4);  // two objects, each with two destructor levels
}

// A weak pointer to a disposed object must follow a new object made at the
// same address: the blocks differ even though the addresses are equal.
TEST_F(SharedPtrTest, WeakAssignmentComparesBlocksNotAddresses) {
  int calls = 0;
  alignas(Counted) unsigned char buffer[sizeof(Counted)];
  SharedPtr<Counted> first(new (buffer) Counted(1), CountingDeleter{&calls});
  WeakPtr<Counted> w(first);
  // w still holds the first block, so the second block can't be given the same address and
  // comparing counter() values is meaningful.
  first.reset();
  ASSERT_TRUE(w.expired());
  SharedPtr<Counted> second(new (buffer) Counted(2), CountingDeleter{&calls});
  w = second;
  EXPECT_FALSE(w.expired());
  EXPECT_EQ(w.counter(), second.counter());
  EXPECT_EQ(w.lock()->value, 2);
  // One unit for the strong holder second and one for w.
  EXPECT_EQ(second.count(), 2UL);
}

TEST_F(SharedPtrTest, WeakCopiesAndAssignmentsKeepTheReferences) {
  SharedPtr<Counted> a(new Counted);
  WeakPtr<Counted> w1(a);
  WeakPtr<Counted> w2(w1);
  WeakPtr<Counted> w3;
  w3 = w2;
  // w3 already refers to this block, so taking the new reference and dropping the old one must
  // cancel out: one strong unit plus w1, w2 and w3 gives 4.
  w3 = w1;
  EXPECT_EQ(a.count(), 4UL);
  w2.reset();
  EXPECT_EQ(a.count(), 3UL);
  // Assigning an empty strong pointer works like a reset of w1; the strong unit and w3 remain.
  w1 = SharedPtr<Counted>();
  EXPECT_EQ(a.count(), 2UL);
}

// The object is handed over before the block exists: when the block cannot
// be made, the object must not leak.
TEST_F(SharedPtrTest, FailedBlockAllocationDisposesTheObject) {
  int calls = 0;
  alignas(Counted) unsigned char buffer[sizeof(Counted)];
  Counted* p = new Counted;
  // Armed after the object has been made, so that the block's allocation is the one that fails.
  // The second attempt uses placement new, which takes nothing from the heap.
  gFailAfter = 1;
  EXPECT_THROW(SharedPtr<Counted>{p}, std::bad_alloc);
  gFailAfter = 1;
  EXPECT_THROW((SharedPtr<Counted>{new (buffer) Counted, CountingDeleter{&calls}}), std::bad_alloc);
  // Disarmed before the checks, which may allocate themselves.
  gFailAfter = 0;
  EXPECT_EQ(gDisposed, 2);  // deleted, and destroyed by the deleter
  EXPECT_EQ(calls, 1);
}

namespace {
// Kept apart from gDisposed because the test below has no fixture to clear it.
int gPlainDeleted = 0;
struct Tracked {
  ~Tracked() { ++gPlainDeleted; }
};
}  // namespace

TEST(PointerBase, CallsItsDeleterOnceForANonNullPointer) {
  {
    _Private::_PointerBase<Tracked> owner(new Tracked);
    EXPECT_NE(owner.get(), nullptr);
    _Private::_PointerBase<Tracked> none;
    EXPECT_EQ(none.get(), nullptr);
  }
  EXPECT_EQ(gPlainDeleted, 1);
  {
    // Array deletion: the sanitizer build flags a mismatched delete.
    _Private::_PointerBase<char> text(new char[16], &PointerTraits<char>::_ArrayDeletor);
  }
  // Both deleters must accept null; the count stays at the 1 reached above.
  PointerTraits<char>::_ArrayDeletor(nullptr);
  PointerTraits<Tracked>::_Deletor(nullptr);
  EXPECT_EQ(gPlainDeleted, 1);
}
