// The HTTP stream against a scripted loopback server: what each operation
// sends (method and Range, or nothing), and how each kind of answer, faults
// included, comes out of openForRead and read.

#include <znk/exception/Exception.h>
#include <znk/io/HttpReadStream.h>

#include "core/io/infrastructure/HTTPDownloader.h"

#include "ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

// The refused huge allocation must come back as null under ASan too.
extern "C" char const* __asan_default_options() { return "allocator_may_return_null=1"; }

using namespace quembral::platform::core;
using io::eStreamBegin;
using io::eStreamCurrent;
using io::eStreamEnd;
using io::HttpReadStream;
using test_http::PatternBytes;
using test_http::Reply;
using test_http::Request;
using test_http::ScriptedHttpServer;

namespace {

// The source path the exceptions report, without a file extension.
char const kSource[] = "src/core/io/infrastructure/HttpReadStream";

// The text stops before the blank line that ends a head, so more header lines can be appended. The
// tag is passed with its quotes, which lets a case send a weak, unquoted or broken one.
std::string Head(unsigned long long length, std::string const& tag = "\"abc\"") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nETag: " + tag + "\r\n";
}

// The Content-Range and the length are independent, so a case can make them disagree, such as
// "bytes 0-9/5000" with a length of 4.
std::string Partial(std::string const& contentRange, std::size_t length) {
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: " + contentRange +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n";
}

// An honest server of a resource of size pattern bytes.
Reply Honest(Request const& request, unsigned long long size) {
  // A HEAD reports the full size whatever range it carries. The size must not be 0, as size - 1
  // below would wrap.
  if (request.method == "HEAD") return Reply{Head(size), ""};
  unsigned long long first = 0, last = 0;
  // Both bounds are inclusive, hence last - first + 1 bytes: bytes=20-29 gives 10 bytes of the
  // pattern from offset 20. A range of another form, such as a suffix, is not understood here and
  // leaves the bounds that did not parse at 0.
  std::sscanf(request.range.c_str(), "bytes=%llu-%llu", &first, &last);
  // A range that runs past the end is cut to the last byte: with size 5000, 4990-5089 becomes
  // 4990-4999.
  if (last >= size) last = size - 1;
  std::string const body = PatternBytes(last - first + 1, first);
  return Reply{Partial("bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size),
                       body.size()),
               body};
}

// One line per request, the method, a blank and the range. A request without a Range leaves the
// blank at the end, so "HEAD " proves that no range was sent.
std::vector<std::string> Log(ScriptedHttpServer& server) {
  std::vector<std::string> lines;
  for (Request const& r : server.requests()) lines.push_back(r.method + " " + r.range);
  return lines;
}

// A stream whose peer limits are short enough for stall tests.
struct Client {
  explicit Client(std::string address) : url(std::move(address)), stream(url.c_str()) {
    // Set before any request goes out. The first limit bounds connecting, as
    // ConnectGivesUpAfterItsTimeout shows.
    stream._downloader()->_setPeerLimits(2000, 1);
  }
  // Declared before the stream because members are built in this order and the stream is built
  // from url.c_str(). It is also destroyed after the stream.
  std::string url;
  HttpReadStream stream;
};

// Far more header lines than the 1 MiB a header block may take.
std::string HugeHead(std::string head) {
  // 1100 lines with 1000 bytes of padding each make at least 1100000 bytes, above the 1048576 of 1
  // MiB. The number in each name keeps the headers distinct, so size is the sole reason to refuse
  // them.
  std::string const pad(1000, 'p');
  for (int i = 0; i < 1100; ++i) head += "X-Pad-" + std::to_string(i) + ": " + pad + "\r\n";
  return head;
}

// One answer to the second HEAD and what must come of it. The size and tag are used only when
// opens is true; otherwise the state of the first open is expected.
struct OpenCase {
  char const* name;
  std::string head;
  bool opens;
  long long size;
  std::string tag;
  Reply::teTail tail = Reply::eNothing;
};

// Each case opens the same stream twice, first with a good answer and then with the one under
// test. A refused answer must leave the earlier length and tag in place, and an accepted one must
// replace both.
TEST(HttpReadStream, OpenTakesLengthAndTagOfAGoodFinalAnswerOnly) {
  std::vector<OpenCase> const cases = {
      {"quoted tag", Head(5000), true, 5000, "abc"},
      {"lower-case names as HTTP/2 sends them", "HTTP/1.1 200 OK\r\ncontent-length: 5000\r\netag: \"abc\"\r\n",
       true, 5000, "abc"},
      {"no blank after the colon", "HTTP/1.1 200 OK\r\nContent-Length:5000\r\nETag:\"abc\"\r\n", true, 5000, "abc"},
      {"tab before and blanks after", "HTTP/1.1 200 OK\r\nContent-Length:\t5000  \r\nETag: \"abc\"\r\n", true, 5000,
       "abc"},
      {"names inside other headers", "HTTP/1.1 200 OK\r\nX-Content-Length: 7\r\nContent-Length: 5000\r\n"
       "X-ETag: \"no\"\r\nETag: \"abc\"\r\n", true, 5000, "abc"},
      {"unquoted tag is the trimmed value", Head(5000, " abc  "), true, 5000, "abc"},
      {"weak tag", Head(5000, "W/\"abc\""), true, 5000, "abc"},
      {"tag stays on its line", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nETag: \"ab\r\nX-Note: \"cd\"\r\n",
       true, 5000, "\"ab"},
      {"tag cut to 1023 bytes", Head(5000, "\"" + std::string(1500, 't') + "\""), true, 5000, std::string(1023, 't')},
      {"5 GB resource", Head(5000000000ull), true, 5000000000ll, "abc"},
      {"largest length", Head(9223372036854775807ull), true, 9223372036854775807ll, "abc"},
      {"interim answer first", "HTTP/1.1 103 Early Hints\r\nContent-Length: 1\r\nETag: \"early\"\r\n\r\n" + Head(5000),
       true, 5000, "abc"},
      {"no tag", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n", false, 0, ""},
      {"no length", "HTTP/1.1 200 OK\r\nETag: \"abc\"\r\n", false, 0, ""},
      {"length 12x4", "HTTP/1.1 200 OK\r\nContent-Length: 12x4\r\nETag: \"abc\"\r\n", false, 0, ""},
      {"length past 2^63-1", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\nETag: \"abc\"\r\n", false, 0,
       ""},
      {"list of lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5000, 5000\r\nETag: \"abc\"\r\n", false, 0, ""},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nContent-Length: 6000\r\nETag: \"abc\"\r\n",
       false, 0, ""},
      {"404 with length and tag", "HTTP/1.1 404 Not Found\r\nContent-Length: 5000\r\nETag: \"abc\"\r\n", false, 0, ""},
      {"redirect with length and tag", "HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere\r\n"
       "Content-Length: 5000\r\nETag: \"abc\"\r\n", false, 0, ""},
      {"204 without length", "HTTP/1.1 204 No Content\r\nETag: \"abc\"\r\n", false, 0, ""},
      {"header block over 1 MiB", HugeHead("HTTP/1.1 200 OK\r\n") + "Content-Length: 5000\r\nETag: \"abc\"\r\n", false, 0, ""},
      {"stall inside the head", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n", false, 0, "", Reply::eStallInHead},
  };
  for (OpenCase const& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the server, whose handler refers to it, so it outlives every call of that
    // handler.
    int heads = 0;
    ScriptedHttpServer server([&](Request const&) {
      // The first answer gives a known state that a failed open must keep.
      return ++heads == 1 ? Reply{Head(77, "\"before\""), ""} : Reply{c.head, "", c.tail};
    });
    Client client(server.url());
    ASSERT_TRUE(client.stream.openForRead());
    EXPECT_EQ(client.stream.openForRead(), c.opens);
    // The seek to the end shows the length the stream holds: the new one, or 77 from the first
    // open if the second failed.
    EXPECT_EQ(client.stream.rseek(0, eStreamEnd), c.opens ? c.size : 77);
    EXPECT_EQ(client.stream.getETag(), c.opens ? c.tag : "before");
    // Puts the stream back at the start, which has to work after a failed open as well.
    EXPECT_EQ(client.stream.rseek(0, eStreamBegin), 0);
    // Redirects are not followed, and nothing asks for a range.
    EXPECT_EQ(Log(server), (std::vector<std::string>{"HEAD ", "HEAD "}));
  }
}

// One scripted answer to a read. The range is what the stream must send, with the request already
// cut to the resource's length: 100 bytes asked of a 20-byte resource give bytes=0-19.
struct ReadCase {
  char const* name;
  long long size;
  long long position;
  unsigned long asked;
  std::string range;
  Reply reply;
  long long got;  // -1: throws error
  // The text of the check that failed. __null is how GCC and Clang spell an expanded NULL. An
  // answer with a valid head but no bytes passes the download check and fails on this later one.
  wchar_t const* error = L"";
};

// A 206 must start at the first byte asked, end no later than the last and name the known total;
// fewer bytes than asked are fine. A 200 is taken only when the range covers the whole resource
// and all of it arrives, such as 20 bytes of 20. Everything else throws, and a throwing read
// leaves the position where it was.
TEST(HttpReadStream, ReadTakesOnlyAnAnswerForTheBytesAsked) {
  std::string const ten = PatternBytes(10);
  std::vector<ReadCase> const cases = {
      {"exact range", 5000, 0, 10, "bytes=0-9", {Partial("bytes 0-9/5000", 10), ten}, 10},
      {"shorter valid answer", 5000, 0, 100, "bytes=0-99", {Partial("bytes 0-49/5000", 50), PatternBytes(50)}, 50},
      {"fewer bytes than the Content-Range", 5000, 0, 10, "bytes=0-9", {Partial("bytes 0-9/5000", 4),
       PatternBytes(4)}, 4},
      {"interim answer first", 5000, 0, 10, "bytes=0-9",
       {"HTTP/1.1 100 Continue\r\n\r\n" + Partial("bytes 0-9/5000", 10), ten}, 10},
      {"whole resource asked and sent", 20, 0, 100, "bytes=0-19",
       {"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n", PatternBytes(20)}, 20},
      {"5 GB resource, last bytes", 5000000000ll, 4999999990ll, 100, "bytes=4999999990-4999999999",
       {Partial("bytes 4999999990-4999999999/5000000000", 10), PatternBytes(10, 4999999990ull)}, 10},
      {"other first byte", 5000, 0, 10, "bytes=0-9", {Partial("bytes 1-10/5000", 10), ten}, -1, L"bDownload"},
      {"ends past the last byte", 5000, 0, 10, "bytes=0-9", {Partial("bytes 0-20/5000", 10), ten}, -1, L"bDownload"},
      {"other total", 5000, 0, 10, "bytes=0-9", {Partial("bytes 0-9/4000", 10), ten}, -1, L"bDownload"},
      {"unknown total", 5000, 0, 10, "bytes=0-9", {Partial("bytes 0-9/*", 10), ten}, -1, L"bDownload"},
      {"malformed Content-Range", 5000, 0, 10, "bytes=0-9", {Partial("bytes 0-9", 10), ten}, -1, L"bDownload"},
      {"206 without Content-Range", 5000, 0, 10, "bytes=0-9",
       {"HTTP/1.1 206 Partial Content\r\nContent-Length: 10\r\n", ten}, -1, L"bDownload"},
      {"more bytes than the Content-Range", 5000, 0, 10, "bytes=0-9", {Partial("bytes 0-4/5000", 10), ten}, -1,
       L"bDownload"},
      {"interim answer's Content-Range", 5000, 0, 10, "bytes=0-9",
       {"HTTP/1.1 103 Early Hints\r\nContent-Range: bytes 0-9/5000\r\n\r\n" + Partial("bytes 1-10/5000", 10), ten},
       -1, L"bDownload"},
      {"whole resource for a part", 5000, 0, 10, "bytes=0-9",
       {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n", PatternBytes(5000)}, -1, L"bDownload"},
      {"200 shorter than the whole", 20, 0, 100, "bytes=0-19",
       {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", ten}, -1, L"bDownload"},
      {"404", 5000, 0, 10, "bytes=0-9", {"HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n", ten}, -1, L"bDownload"},
      {"redirect", 5000, 0, 10, "bytes=0-9",
       {"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n", ""}, -1, L"bDownload"},
      {"other 2xx", 5000, 0, 10, "bytes=0-9", {"HTTP/1.1 203 Non-Authoritative\r\nContent-Length: 10\r\n", ten}, -1,
       L"bDownload"},
      {"endless body", 5000, 0, 10, "bytes=0-9", {"HTTP/1.1 200 OK\r\n", "", Reply::eEndless}, -1, L"bDownload"},
      {"endless partial body", 5000, 0, 10, "bytes=0-9",
       {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/5000\r\n", "", Reply::eEndless}, -1, L"bDownload"},
      {"5 GB answered whole", 5000000000ll, 0, 1ul << 20, "bytes=0-1048575",
       {"HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n", "", Reply::eEndless}, -1, L"bDownload"},
      {"stall after the head", 5000, 0, 10, "bytes=0-9", {Partial("bytes 0-9/5000", 10), "", Reply::eStall}, -1,
       L"bDownload"},
      {"header block over 1 MiB", 5000, 0, 10, "bytes=0-9", {HugeHead(Partial("bytes 0-9/5000", 10)), ten}, -1,
       L"bDownload"},
      {"no bytes", 5000, 0, 10, "bytes=0-9", {Partial("bytes 0-9/5000", 0), ""}, -1, L"pData != __null"},
  };
  for (ReadCase const& c : cases) {
    SCOPED_TRACE(c.name);
    // The HEAD gives the stream the resource's length, against which the ranges and totals are
    // then checked; any other request gets the answer under test.
    ScriptedHttpServer server([&](Request const& r) { return r.method == "HEAD" ? Reply{Head(c.size), ""} : c.reply; });
    Client client(server.url());
    ASSERT_TRUE(client.stream.openForRead());
    // A read before the first seek would return 0 and send no request.
    client.stream.rseek(c.position, eStreamBegin);
    // Drops the HEAD of the open, so the log at the end holds the read's traffic alone.
    server.clearRequests();
    std::string buffer(c.asked, '\0');
    if (c.got >= 0) {
      ASSERT_EQ(client.stream.read(buffer.data(), c.asked), static_cast<unsigned long>(c.got));
      EXPECT_EQ(buffer.substr(0, c.got), c.reply.body.substr(0, c.got));
      // The position advances by the bytes received. For a request of 100 answered with 50 it
      // stands at 50, and a further read can fetch the rest.
      EXPECT_EQ(client.stream.rseek(0, eStreamCurrent), c.position + c.got);
    } else {
      // Caught by hand, since the message, function and file inside the exception are checked as
      // well as its type.
      try {
        client.stream.read(buffer.data(), c.asked);
        ADD_FAILURE() << "no exception";
      } catch (PostconditionException const& e) {
        EXPECT_STREQ(e.message(), c.error);
        EXPECT_STREQ(e.function(), "read");
        EXPECT_STREQ(e.file(), kSource);
      }
      EXPECT_EQ(client.stream.rseek(0, eStreamCurrent), c.position);
    }
    // Exactly one GET for each read: a failed one is not repeated and a redirect is not followed.
    EXPECT_EQ(Log(server), (std::vector<std::string>{"GET " + c.range}));
  }
}

// An open learns the length and tag but does not place the stream on a byte. Only after a seek to
// the start is there something to read, and none of these calls sends more than the one HEAD.
TEST(HttpReadStream, FreshStreamSendsNothingAndReadsNothingUntilSeeked) {
  ScriptedHttpServer server([](Request const& r) { return Honest(r, 5000); });
  Client client(server.url());
  EXPECT_EQ(client.stream.getURL(), client.url.c_str());
  EXPECT_STREQ(client.stream.getETag(), "");
  EXPECT_FALSE(client.stream.availableToRead());
  char buffer[16];
  EXPECT_EQ(client.stream.read(buffer, sizeof buffer), 0ul);
  // Counts connections and not requests, so even a connect that sends nothing would show.
  EXPECT_EQ(server.connections(), 0);
  ASSERT_TRUE(client.stream.openForRead());
  EXPECT_STREQ(client.stream.getETag(), "abc");
  EXPECT_FALSE(client.stream.availableToRead());
  EXPECT_EQ(client.stream.read(buffer, sizeof buffer), 0ul);
  EXPECT_EQ(client.stream.rseek(0, eStreamBegin), 0);
  EXPECT_TRUE(client.stream.availableToRead());
  EXPECT_EQ(Log(server), (std::vector<std::string>{"HEAD "}));
}

// Without an open the length is 0 and every read returns 0, wherever the seeks lead. The server
// would answer properly, so the empty results come from the stream itself.
TEST(HttpReadStream, BeforeAnOpenSeeksCountFromAnEmptyResource) {
  ScriptedHttpServer server([](Request const& r) { return Honest(r, 5000); });
  Client client(server.url());
  HttpReadStream& s = client.stream;
  EXPECT_TRUE(s.closeForRead());
  // A fresh stream stands at -1, before the first byte, so 3 further on is 2. This is also why it
  // reads nothing until it is moved.
  EXPECT_EQ(s.rseek(3, eStreamCurrent), 2);
  // Counted from a length of 0, so the result is negative and is kept, not clamped.
  EXPECT_EQ(s.rseek(-10, eStreamEnd), -10);
  EXPECT_EQ(s.rseek(0, eStreamEnd), 0);
  EXPECT_FALSE(s.availableToRead());
  char buffer[4];
  EXPECT_EQ(s.read(buffer, sizeof buffer), 0ul);
  // A position past the end of the empty resource is accepted, but nothing can be read there.
  EXPECT_EQ(s.rseek(7, eStreamBegin), 7);
  EXPECT_FALSE(s.availableToRead());
  EXPECT_EQ(s.read(buffer, sizeof buffer), 0ul);
  EXPECT_EQ(server.connections(), 0);
}

// Seeks compute from the position and the length learned by the open, without checking that a byte
// exists at the result. Whether one does is decided by availableToRead and read.
TEST(HttpReadStream, SeeksAreArithmeticWithoutRequests) {
  ScriptedHttpServer server([](Request const& r) { return Honest(r, 5000); });
  Client client(server.url());
  ASSERT_TRUE(client.stream.openForRead());
  HttpReadStream& s = client.stream;
  EXPECT_EQ(s.rseek(-10, eStreamEnd), 4990);
  EXPECT_EQ(s.rseek(5, eStreamCurrent), 4995);
  // 4995 - 6000 is -1005. Positions before the start are allowed and simply have nothing to read.
  EXPECT_EQ(s.rfind(-6000, eStreamCurrent), -1005);
  EXPECT_FALSE(s.availableToRead());
  // 7 is none of the three origins, so the position stays as it was.
  EXPECT_EQ(s.rseek(0, static_cast<io::teStreamPosition>(7)), -1005);
  // The last byte is 4999, so 5000 is the end and a read there returns 0.
  EXPECT_EQ(s.rseek(5000, eStreamBegin), 5000);
  EXPECT_FALSE(s.availableToRead());
  char buffer[8];
  EXPECT_EQ(s.read(buffer, sizeof buffer), 0ul);
  // Past the 64-bit range the position stays.
  EXPECT_EQ(s.rseek(LLONG_MAX, eStreamBegin), LLONG_MAX);
  EXPECT_EQ(s.rseek(1, eStreamCurrent), LLONG_MAX);
  // Counted from 0 this still fits and is taken; one step further down does not fit and changes
  // nothing.
  EXPECT_EQ(s.rseek(LLONG_MIN, eStreamBegin), LLONG_MIN);
  EXPECT_EQ(s.rseek(-1, eStreamCurrent), LLONG_MIN);
  EXPECT_EQ(Log(server), (std::vector<std::string>{"HEAD "}));
}

TEST(HttpReadStream, ReadsToTheEndThenNothingWithoutRequests) {
  ScriptedHttpServer server([](Request const& r) { return Honest(r, 5000); });
  Client client(server.url());
  ASSERT_TRUE(client.stream.openForRead());
  char buffer[100];
  client.stream.rseek(4990, eStreamBegin);
  // A read of 0 bytes returns at once although bytes are left; the log below holds no request for
  // it.
  EXPECT_EQ(client.stream.read(buffer, 0), 0ul);
  // 100 bytes asked at 4990 of 5000 are cut to the 10 that remain, so the range sent is 4990-4999.
  // The next read starts at the end and sends nothing.
  ASSERT_EQ(client.stream.read(buffer, sizeof buffer), 10ul);
  EXPECT_EQ(std::string(buffer, 10), PatternBytes(10, 4990));
  EXPECT_EQ(client.stream.read(buffer, sizeof buffer), 0ul);
  EXPECT_FALSE(client.stream.availableToRead());
  EXPECT_EQ(Log(server), (std::vector<std::string>{"HEAD ", "GET bytes=4990-4999"}));
}

// Closing forgets neither length nor position: the read afterwards continues at 100 without
// another open.
TEST(HttpReadStream, ClosingHoldsNothingAndReadsGoOn) {
  ScriptedHttpServer server([](Request const& r) { return Honest(r, 5000); });
  Client client(server.url());
  ASSERT_TRUE(client.stream.openForRead());
  client.stream.rseek(100, eStreamBegin);
  EXPECT_TRUE(client.stream.closeForRead());
  char buffer[4];
  ASSERT_EQ(client.stream.read(buffer, sizeof buffer), 4ul);
  EXPECT_EQ(std::string(buffer, 4), PatternBytes(4, 100));
}

// The range of one request must not stay set for the next. The log shows the second HEAD without a
// range, and the GET after it with its own.
TEST(HttpReadStream, ReopenAfterAReadAsksForTheWholeResource) {
  // Like nginx, the script answers a HEAD with a Range for that range only.
  ScriptedHttpServer server([](Request const& r) {
    // Turns a leftover range into a visible error: the second HEAD would get a length of 10, and
    // the seek to the end would give 10 instead of 5000.
    return r.method == "HEAD" && !r.range.empty() ? Reply{Head(10), ""} : Honest(r, 5000);
  });
  Client client(server.url());
  ASSERT_TRUE(client.stream.openForRead());
  client.stream.rseek(0, eStreamBegin);
  char buffer[10];
  ASSERT_EQ(client.stream.read(buffer, sizeof buffer), 10ul);
  ASSERT_TRUE(client.stream.openForRead());
  EXPECT_EQ(client.stream.rseek(0, eStreamEnd), 5000);
  client.stream.rseek(20, eStreamBegin);
  ASSERT_EQ(client.stream.read(buffer, sizeof buffer), 10ul);
  EXPECT_EQ(std::string(buffer, 10), PatternBytes(10, 20));
  EXPECT_EQ(Log(server), (std::vector<std::string>{"HEAD ", "GET bytes=0-9", "HEAD ", "GET bytes=20-29"}));
}

// Each call must throw and name itself in the exception, so a caller sees which operation is
// lacking.
TEST(HttpReadStream, UnimplementedOperationsThrow) {
  // No scripted server is started for this test; the calls have to throw without an answer from
  // one.
  HttpReadStream stream("http://127.0.0.1:9/");
  char byte;
  struct Case {
    char const* function;
    wchar_t const* message;
    // The lambdas refer to the stream and the byte above, so they may run only inside this test.
    std::function<void()> call;
  };
  std::vector<Case> const cases = {
      {"fill", L"HttpReadStream::fill is not implemented", [&] { stream.fill(&byte, 1); }},
      {"detachFromRead", L"HttpReadStream::detachFromRead is not implemented", [&] { stream.detachFromRead(nullptr); }},
      {"reattachToRead", L"HttpReadStream::reattachToRead is not implemented",
       [&] { stream.reattachToRead(nullptr); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.function);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (NotImplementedException const& e) {
      EXPECT_STREQ(e.message(), c.message);
      EXPECT_STREQ(e.function(), c.function);
      EXPECT_STREQ(e.file(), kSource);
    }
  }
}

// The network URLs other than file: point at the port of a listening server, so a scheme that was
// let through would show up as a connection.
TEST(HttpReadStream, OnlyHttpAndHttpsUrlsAreRequested) {
  ScriptedHttpServer server([](Request const& r) { return Honest(r, 5000); });
  std::string const port = std::to_string(server.port());
  for (std::string const& url : {"ftp://127.0.0.1:" + port + "/x", "gopher://127.0.0.1:" + port + "/x",
                                 "dict://127.0.0.1:" + port + "/x", "telnet://127.0.0.1:" + port,
                                 std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(url);
    Client client(url);
    EXPECT_FALSE(client.stream.openForRead());
  }
  // A null URL is accepted by the constructor and makes the open fail. The downloader's three
  // request functions refuse it in the same way.
  HttpReadStream null(nullptr);
  EXPECT_FALSE(null.openForRead());
  io::http::HTTPDownloader downloader;
  EXPECT_FALSE(downloader.downloadByteRange(nullptr, 0, 9));
  EXPECT_FALSE(downloader.downloadByteRange(nullptr, 9));
  EXPECT_FALSE(downloader.downloadFile(nullptr));
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpReadStream, ConnectGivesUpAfterItsTimeout) {
  // A listener whose accept queue is full drops further connection
  // attempts, so a connect neither succeeds nor fails by itself.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the zeroed address is 0, so the system picks a free one, which getsockname reads
  // back below.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // These attempts fill the accept queue, and nothing accepts them. They are non-blocking, so a
  // connect that cannot finish returns at once instead of holding up the test.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  std::string const url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
  HttpReadStream stream(url.c_str());
  // The second limit is left large, so that the connect limit is the one that ends this attempt.
  stream._downloader()->_setPeerLimits(300, 60);
  // The code in the captured text tells a timeout from a connection that was refused at once,
  // which would also make the open fail.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(stream.openForRead());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "got curl error on perform" + std::to_string(CURLE_OPERATION_TIMEDOUT) + "\n");
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

// The HEAD succeeds and the GET gets a 404, so the failure falls in the read. There it is reported
// twice: as an exception to the caller and as a line on stderr with curl's code.
TEST(HttpReadStream, DiagnosticsCarryTheCurlCode) {
  ScriptedHttpServer server([](Request const& r) {
    return r.method == "HEAD" ? Reply{Head(5000), ""} : Reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", ""};
  });
  Client client(server.url());
  ASSERT_TRUE(client.stream.openForRead());
  client.stream.rseek(0, eStreamBegin);
  char buffer[4];
  // Started after the open and the seek, so the text compared holds the output of the read alone.
  testing::internal::CaptureStderr();
  EXPECT_THROW(client.stream.read(buffer, sizeof buffer), PostconditionException);
  std::string const written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "got curl error on perform" + std::to_string(CURLE_HTTP_RETURNED_ERROR) + "\n");
}

TEST(HTTPDownloader, WriteCallbackRefusesWhatCannotBeHeld) {
  io::http::HTTPDownloader downloader;
  EXPECT_EQ(downloader.content(), nullptr);
  char const bytes[] = "0123456789";
  // The callback returns size times count, 2 * 5 = 10, when it has taken everything; libcurl
  // treats a different count as an error and ends the transfer. The cast is needed because the
  // callback takes a non-const pointer.
  EXPECT_EQ(io::http::HTTPDownloader::httpFetch(const_cast<char*>(bytes), 2, 5, &downloader), 10ul);
  ASSERT_NE(downloader.content(), nullptr);
  EXPECT_EQ(std::string(downloader.content(), downloader.contentLength()), "0123456789");
  // A size and count whose product wraps, and a piece no allocation holds.
  EXPECT_EQ(io::http::HTTPDownloader::httpFetch(nullptr, 1ul << 40, 1ul << 40, &downloader), 0ul);
  // The product fits here, but the allocation fails, which under ASan needs the allocator option
  // set at the top. The source is null, so the refusal must come before any byte is copied.
  EXPECT_EQ(io::http::HTTPDownloader::httpFetch(nullptr, 1, 1ul << 62, &downloader), 0ul);
  // The ten bytes taken earlier survive both refusals: a failed call neither frees nor changes
  // them.
  EXPECT_EQ(std::string(downloader.content(), downloader.contentLength()), "0123456789");
}

// Runs one downloader through several requests in a row, so whatever a request leaves behind, be
// it range, body or content type, would show in the next.
TEST(HTTPDownloader, UncalledMembersFetchTheTailAndTheWholeWithoutAnOldRange) {
  ScriptedHttpServer server([](Request const& r) {
    // A suffix range asks for the last bytes: -4 of 5000 means 4996-4999.
    if (r.range == "bytes=-4") return Reply{Partial("bytes 4996-4999/5000", 4) + "Content-Type: text/plain\r\n",
                                            PatternBytes(4, 4996)};
    if (r.range.empty()) return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n", PatternBytes(20)};
    return Honest(r, 5000);
  });
  std::string const url = server.url();
  io::http::HTTPDownloader downloader;
  // With a single number this overload fetches that many bytes from the end; the one with two
  // numbers takes a first and a last byte.
  ASSERT_TRUE(downloader.downloadByteRange(url.c_str(), 4));
  EXPECT_EQ(std::string(downloader.content(), downloader.contentLength()), PatternBytes(4, 4996));
  EXPECT_EQ(downloader.contentType(), "text/plain");
  EXPECT_EQ(downloader.responseCode(), 206);
  // Called without a reset in between. The range of the previous request must be gone, and the
  // body must be the new 20 bytes, not those added to the old four.
  ASSERT_TRUE(downloader.downloadFile(url.c_str()));
  EXPECT_EQ(std::string(downloader.content(), downloader.contentLength()), PatternBytes(20));
  // This answer has no Content-Type, so the text/plain of the previous one must not remain.
  EXPECT_EQ(downloader.contentType(), "");
  downloader.reset();
  ASSERT_TRUE(downloader.downloadByteRange(url.c_str(), 0, 3));
  // The arguments are the first and last byte asked and the known total. The answer said 0-3/5000,
  // so the same range with a total of 4000 does not match.
  EXPECT_TRUE(downloader.answersRange(0, 3, 5000));
  EXPECT_FALSE(downloader.answersRange(0, 3, 4000));
  // Gives up the body and also the curl handle, which is why the request below fails while its
  // options are being set.
  downloader.dispose();
  EXPECT_EQ(downloader.content(), nullptr);
  EXPECT_EQ(downloader.contentLength(), 0ull);
  // Without a handle the setup fails, and so does the request.
  int const before = server.connections();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(downloader.downloadFile(url.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "got curl error on setopt func" + std::to_string(CURLE_BAD_FUNCTION_ARGUMENT) + "\n");
  EXPECT_EQ(server.connections(), before);
  EXPECT_EQ(Log(server), (std::vector<std::string>{"GET bytes=-4", "GET ", "GET bytes=0-3"}));
}

}  // namespace
