/*
 * Checks the exact text a ContextCollector builds for a traced call: pieces that each end in '|',
 * with raw bytes written as Base64. A table pairs a level, one step and a byte limit with the text
 * expected; further tests cover a whole call, the address format, the per-thread level and tracing
 * during process exit. Level and limit are both static state that outlives a collector, so the
 * tests set them back to zero.
 */
#include <znk/tracer/ContextCollector.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using quembral::platform::core::tracer::ContextCollector;

namespace {

std::wstring Text(ContextCollector const& c) {
  return std::wstring(c.text().string(), c.text().length());
}

// Sets the calling thread's level for one test and puts it back.
class AtLevel {
 public:
  explicit AtLevel(int level) { ContextCollector::_GetLevel() = level; }
  ~AtLevel() { ContextCollector::_GetLevel() = 0; }
};

void const* const kObject = reinterpret_cast<void const*>(0x7f0012ab34);
unsigned char const kBytes[] = {'a', 'b', 'c', 'd', 'e', 'f'};

enum class Step { eEnter, eEnterNoObject, eEncoded, eEncodedNull, eEncodedEmpty };

// A limit of 0 means no limit: the six bytes then give YWJjZGVm, while a limit of 3 encodes only
// abc and gives YWJj. A limit above the length, such as 100, changes nothing.
struct TextCase {
  int level;
  char const* function;
  Step step;
  unsigned long limit;
  wchar_t const* expected;
};

void RunStep(ContextCollector& c, TextCase const& t) {
  switch (t.step) {
    case Step::eEnter: c.enter(t.function, kObject); break;
    case Step::eEnterNoObject: c.enter(t.function, nullptr); break;
    case Step::eEncoded: c.paramEncoded(kBytes, sizeof kBytes); break;
    case Step::eEncodedNull: c.paramEncoded(nullptr, 4); break;
    case Step::eEncodedEmpty: c.paramEncoded(kBytes, 0); break;
  }
}

class CollectorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CollectorText, AppendsOnlyAtLevelOne) {
  TextCase const t = GetParam();
  ContextCollector::SetMaxEncodedBytes(t.limit);
  AtLevel level(t.level);
  ContextCollector c;
  RunStep(c, t);
  // Cleared before the next case runs, since a leftover 3 would shorten its encoding.
  ContextCollector::SetMaxEncodedBytes(0);
  EXPECT_EQ(Text(c), t.expected);
}

INSTANTIATE_TEST_SUITE_P(LevelZero, CollectorText,
                         ::testing::Values(TextCase{0, "open", Step::eEnter, 0, L""},
                                           TextCase{0, "open", Step::eEncoded, 0, L""}));
// Text needs a level of exactly one, not one or more, so a call nested in a traced one adds
// nothing.
INSTANTIATE_TEST_SUITE_P(LevelTwo, CollectorText,
                         ::testing::Values(TextCase{2, "open", Step::eEnter, 0, L""},
                                           TextCase{2, "open", Step::eEncoded, 3, L""}));
INSTANTIATE_TEST_SUITE_P(
    LevelOne, CollectorText,
    ::testing::Values(TextCase{1, "open", Step::eEnterNoObject, 0, L"1|open|"},
                      TextCase{1, "open", Step::eEnter, 0, L"1|open|this=0x7f0012ab34|"},
                      // The name is escaped like the address, so the pieces still split.
                      TextCase{1, "a|b\\c", Step::eEnterNoObject, 0, L"1|a\\|b\\\\c|"},
                      TextCase{1, nullptr, Step::eEnterNoObject, 0, L"1||"},
                      TextCase{1, "\xC3\xA9t\xC3\xA9", Step::eEnterNoObject, 0, L"1|\u00e9t\u00e9|"},
                      // An overlong NUL ends the name, not the piece.
                      TextCase{1, "a\xC0\x80" "b", Step::eEnter, 0, L"1|a|this=0x7f0012ab34|"},
                      TextCase{1, "f", Step::eEncoded, 0, L"encoded=YWJjZGVm|"},
                      TextCase{1, "f", Step::eEncoded, 3, L"encoded=YWJj|"},
                      TextCase{1, "f", Step::eEncoded, 100, L"encoded=YWJjZGVm|"},
                      TextCase{1, "f", Step::eEncodedEmpty, 0, L"encoded=|"},
                      TextCase{1, "f", Step::eEncodedNull, 0, L"encoded=|"}));

TEST(ContextCollector, OneTracedCallInOrder) {
  AtLevel level(1);
  ContextCollector c;
  c.enter("Cache::read", kObject);
  c.paramEncoded(kBytes, 3);
  EXPECT_EQ(Text(c), L"1|Cache::read|this=0x7f0012ab34|encoded=YWJj|");
}

// A host's global locale that groups digits would put separators into the
// address; the collector writes it as the classic locale does.
struct GroupedDigits : std::numpunct<wchar_t> {
  std::string do_grouping() const override { return "\1"; }
  wchar_t do_thousands_sep() const override { return L','; }
};

TEST(ContextCollector, AddressIsTheClassicWideStreamText) {
  // The new locale owns the facet and deletes it with its last user. The collector is built after
  // the switch, so a stream it creates would start with the grouping locale.
  std::locale const previous = std::locale::global(std::locale(std::locale::classic(), new GroupedDigits));
  ContextCollector c;
  void const* null = nullptr;
  // No level is set here, yet both pieces are expected: _append itself does not depend on the
  // level. A null pointer is written as 0, without 0x.
  c._append(null);
  c._append(kObject);
  std::locale::global(previous);
  EXPECT_EQ(Text(c), L"0|0x7f0012ab34|");
}

TEST(ContextCollector, LevelIsPerThreadAndStartsAtZero) {
  ContextCollector::_GetLevel() = 3;
  // -1 makes the check fail if the other thread never stores its level.
  int seen = -1;
  std::thread other([&] { seen = ContextCollector::_GetLevel(); });
  other.join();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(ContextCollector::_GetLevel(), 3);
  ContextCollector::_GetLevel() = 0;
}

// Threads still tracing while the process exits must find the key and
// their cells alive: each child exits with tracers running.
void TraceForever() {
  for (;;) {
    int& level = ContextCollector::_GetLevel();
    ++level;
    ContextCollector c;
    c.enter("traced", &c);
    c.paramEncoded(kBytes, sizeof kBytes);
    --level;
  }
}

TEST(ContextCollector, ProcessExitsWhileThreadsTrace) {
  for (int child = 0; child < 4; ++child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(10);
      for (int t = 0; t < 8; ++t) std::thread(TraceForever).detach();
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + 10 * child));
      // std::exit runs static destructors and exit handlers while the detached tracers still run;
      // _exit would skip them.
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A crash or the alarm ends the child by a signal, which makes WIFEXITED false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child << " status " << status;
  }
}

}  // namespace
