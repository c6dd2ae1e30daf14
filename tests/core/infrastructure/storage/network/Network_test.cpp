// Node network tables: the exact hash, the reserve-or-fill protocol on one
// thread, and the network's tables and out-of-range index.
#include "NetworkTestSupport.h"

#include "../../ReportCapture.h"

#include <znk/exception/Exception.h>
#include <znk/reporting/ReportingEntry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace network_test;

// Hashes the text without its closing NUL, so "" counts as zero bytes. The Table used is a
// throwaway: the tests use the result as a key in other tables, so a hash must not depend on the
// instance that made it.
Table::tHash HashOf(char const* text) {
  Table t;
  return t.hash(reinterpret_cast<unsigned char const*>(text), std::strlen(text));
}

TEST(NetworkTable, HashGivesThePublishedWords) {
  struct Case { char const* text; unsigned long long fnv, mix; } const cases[] = {
      {"", 0xcbf29ce484222325ull, 0x0506868e7f17249bull},
      {"ab", 0x089c4407b545986aull, 0xf0c3057fd9b2ad17ull},
      {"abc", 0xe71fa2190541574bull, 0xaa5830ad9371788eull},
      {"abcd", 0xfc179f83ee0724ddull, 0x5f80425aa454153cull},
  };
  for (auto const& c : cases) {
    Table::tHash const h = HashOf(c.text);
    EXPECT_EQ(h.fnv, c.fnv) << c.text;
    EXPECT_EQ(h.mix, c.mix) << c.text;
  }
  // Published FNV-1a 64 vectors for the first word.
  EXPECT_EQ(HashOf("a").fnv, 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(HashOf("foobar").fnv, 0x85944171f73967e8ull);
  EXPECT_NE(HashOf("abcdefg").mix, HashOf("abcdefh").mix);
}

TEST(NetworkTable, HashOrderComparesFirstThenSecondWord) {
  Table::_tHashLess less;
  EXPECT_TRUE(less({1, 9}, {2, 0}));
  EXPECT_TRUE(less({1, 0}, {1, 1}));
  EXPECT_FALSE(less({1, 1}, {1, 1}));
  // Read as signed, the right-hand word would be -1 and sort before 1.
  EXPECT_TRUE(less({1, 0}, {0xFFFFFFFFFFFFFFFFull, 0}));  // unsigned
}

TEST(NetworkTable, ReserveThenFillThenFind) {
  Table t;
  Table::tHash const h = HashOf("node");
  // A null token asks for the stored one; null in reply makes the caller the builder. The
  // reservation must then be filled or erased, since others asking for this hash wait on it.
  EXPECT_EQ(t.findOrInsert(h, TokenPtr()), nullptr);  // reserved
  // find does not wait on a placeholder, so its null can mean absent or reserved.
  EXPECT_EQ(t.find(h), nullptr);
  TokenPtr const token(new Node::Token(1));
  EXPECT_EQ(t.findOrInsert(h, token), token);
  EXPECT_EQ(t.find(h), token);
  EXPECT_EQ(t.findOrInsert(h, TokenPtr()), token);
  // One token for all: a second builder gets the stored one.
  TokenPtr const other(new Node::Token(2));
  EXPECT_EQ(t.findOrInsert(h, other), token);
  EXPECT_EQ(t.find(h), token);
}

TEST(NetworkTable, InsertLeavesPresentEntriesAndEraseDropsThem) {
  Table t;
  Table::tHash const h = HashOf("a"), r = HashOf("reserved"), absent = HashOf("absent");
  TokenPtr const t1(new Node::Token(1)), t2(new Node::Token(2));
  Table::tHash const back = t.insert(h, t1);
  EXPECT_EQ(back.fnv, h.fnv);
  EXPECT_EQ(back.mix, h.mix);
  t.insert(h, t2);
  EXPECT_EQ(t.find(h), t1);
  EXPECT_EQ(t.findOrInsert(r, TokenPtr()), nullptr);
  // insert takes a placeholder for a present entry and leaves it alone; the reservation is filled
  // through findOrInsert.
  t.insert(r, t2);
  EXPECT_EQ(t.find(r), nullptr);  // still a placeholder
  EXPECT_EQ(t.findOrInsert(r, t2), t2);
  t.erase(absent);
  EXPECT_EQ(t.find(h), t1);
  // The two uses are the local t1 and the table's copy; the pointer returned by find above has
  // gone already.
  EXPECT_EQ(t1.countUse(), 2u);
  t.erase(h);
  EXPECT_EQ(t.find(h), nullptr);
  EXPECT_EQ(t1.countUse(), 1u);  // the table's hold went
  EXPECT_EQ(t.findOrInsert(h, t2), t2);
}

TEST(NetworkTable, DestroyingATableDropsItsTokens) {
  TokenPtr const token(new Node::Token(1));
  {
    Table t;
    t.insert(HashOf("x"), token);
    EXPECT_EQ(token.countUse(), 2u);
  }
  EXPECT_EQ(token.countUse(), 1u);
}

TEST(Network, CreatesTheTablesAndPassesNodesThrough) {
  std::atomic<int> destroyed{0};
  auto* impl = new CountingImpl(3, &destroyed);
  {
    Network n(impl);
    EXPECT_EQ(impl->calls, 1);
    // self adds a use of its own, but it is declared after n and so goes first; impl then dies
    // with n.
    memory::SharedPtr<Network::Impl> self = impl->_pSelf.lock();
    EXPECT_EQ(self.get(), impl);
    Table* t0 = n.getTable(0);
    Table* t2 = n.getTable(2);
    EXPECT_NE(t0, nullptr);
    EXPECT_NE(t0, t2);
    EXPECT_EQ(n.getTable(2), t2);
    EXPECT_EQ(n.loadNode(TokenPtr(new Node::Token(4)))->value, 40);
    EXPECT_EQ(n.buildNode(DataPtr(new Node::Data(4)))->value, 5);
  }
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(Network, AnIndexOutOfRangeIsReportedAndThrown) {
  reporting_test::CaptureSink sink;
  auto* entry = GetReportingEntry();
  entry->initialize();
  entry->pushTracer(&sink);
  // With no tables index 0 is already out; with two, 1 is the last good index and 2 the first bad
  // one.
  for (unsigned long long tables : {0ull, 2ull}) {
    Network n(new CountingImpl(tables, nullptr));
    if (tables > 0) {
      EXPECT_NE(n.getTable(tables - 1), nullptr);
    }
    for (unsigned long index : {static_cast<unsigned long>(tables), 1000ul}) {
      try {
        n.getTable(index);
        ADD_FAILURE() << "no throw for " << index;
      } catch (PreconditionException const& e) {
        // Text, function, file and line of the failed check are all pinned, so a change to any of
        // them there has to be matched here.
        EXPECT_STREQ(e.message(), L"iTable < _oTables.size()");
        EXPECT_STREQ(e.function(), "getTable");
        EXPECT_STREQ(e.file(), "src/core/infrastructure/storage/network/Network");
        EXPECT_EQ(e.line(), 77u);
      }
    }
  }
  entry->terminate();
  unsigned reported = 0;
  for (auto const& d : sink.deliveries())
    if (d.kind == "exception" && d.line.find(L"iTable < _oTables.size()") != std::wstring::npos) ++reported;
  // Two table counts times two bad indexes: 0 and 1000, then 2 and 1000.
  EXPECT_EQ(reported, 4u);
}

// Construction accepts the null; it shows only in the calls. getTable throws, as it does with zero
// tables, while the node calls answer null.
TEST(Network, ANullImplementationGivesNoTables) {
  Network n(nullptr);
  EXPECT_THROW(n.getTable(0), Exception);
  EXPECT_EQ(n.loadNode(TokenPtr()), nullptr);
  EXPECT_EQ(n.buildNode(DataPtr()), nullptr);
}

}  // namespace
