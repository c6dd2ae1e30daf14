// The HTTP stream against Debian's nginx on loopback: lengths and entity tags
// as nginx makes them, ranges read back byte for byte, and a self-signed
// certificate refused.

#include <znk/exception/Exception.h>
#include <znk/io/HttpReadStream.h>

#include "core/io/infrastructure/CachedDataReadStream.h"

#include "../../ansi/infrastructure/Scratch.h"
#include "StreamModel.h"
#include "TestNginx.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

using namespace quembral::platform::core;
using io::eStreamBegin;
using io::eStreamEnd;
using io::HttpReadStream;
using model::Read;
using test_http::PatternBytes;
using test_http::TestNginx;

namespace {

// 3145745 bytes, which is twelve times 256 KiB plus 17. Neither the decorator's read-ahead size
// nor the 10000-byte pieces divide it, so reading to the end has to cope with a short last piece.
constexpr std::size_t kSize = (3u << 20) + 17;

// nginx's entity tag of a static file: modification time and size in hex.
std::string NginxTag(std::string const& path) {
  // Zeroed first, so a failed stat yields the tag "0-0" and a plain mismatch instead of random
  // values.
  struct stat s{};
  ::stat(path.c_str(), &s);
  // Two 64-bit numbers in hex, the dash and the terminator take at most 34 bytes.
  char tag[64];
  std::snprintf(tag, sizeof tag, "%lx-%llx", static_cast<unsigned long>(s.st_mtime),
                static_cast<unsigned long long>(s.st_size));
  return tag;
}

// Serves one pattern file from a scratch directory. The constructor body runs after all members
// are built, so the file is written once the server object exists but before any test asks for it.
class HttpReadStreamNginx : public testing::Test {
 protected:
  HttpReadStreamNginx() : bytes(PatternBytes(kSize)) { test_http::WriteBytes(root.path("data.bin"), bytes); }

  // The order of these members matters: the server needs the directory and the URL needs the
  // server. Destruction runs backwards, so the server goes before its directory.
  scratch::Directory root;
  std::string bytes;
  TestNginx server{root.root()};
  std::string url = server.url("data.bin");
};

TEST_F(HttpReadStreamNginx, OpenLearnsLengthAndEntityTag) {
  ASSERT_TRUE(server.started());
  HttpReadStream stream(url.c_str());
  ASSERT_TRUE(stream.openForRead());
  // rseek returns the new position, so a seek to the end shows the length that the open learned.
  EXPECT_EQ(stream.rseek(0, eStreamEnd), static_cast<long long>(kSize));
  // nginx sends the tag in quotes; the stream hands it out without them.
  EXPECT_EQ(stream.getETag(), NginxTag(root.path("data.bin")));
}

// Covers single bytes, large ranges and requests that run past the end. At kSize - 10 a request
// for 100 bytes yields the 10 that are left, and 4 MiB from the start yields the whole file.
TEST_F(HttpReadStreamNginx, RangesReadBackTheFile) {
  ASSERT_TRUE(server.started());
  HttpReadStream stream(url.c_str());
  ASSERT_TRUE(stream.openForRead());
  struct Case {
    long long position;
    unsigned long size;
    std::size_t expected;
  } const cases[] = {
      {0, 1, 1},
      {0, 4096, 4096},
      {1000, 65536, 65536},
      {12345, 1ul << 20, 1ul << 20},
      {kSize - 10, 100, 10},
      {kSize - 1, 1, 1},
      {0, 4ul << 20, kSize},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.position);
    stream.rseek(c.position, eStreamBegin);
    EXPECT_EQ(Read(stream, c.size), bytes.substr(c.position, c.expected));
    // The position moves by the bytes delivered, not by the bytes asked for.
    EXPECT_EQ(stream.rseek(0, io::eStreamCurrent), c.position + static_cast<long long>(c.expected));
  }
  // The last case left the stream at the end, where a read gives nothing and does not throw.
  EXPECT_EQ(Read(stream, 10), "");
}

TEST_F(HttpReadStreamNginx, ReadAheadDecoratorReadsTheWholeResource) {
  ASSERT_TRUE(server.started());
  // The decorator owns the HTTP stream and seeks it to the start.
  io::CachedDataReadStream stream(new HttpReadStream(url.c_str()), 256 * 1024);
  ASSERT_TRUE(stream.openForRead());
  EXPECT_EQ(stream.rseek(0, eStreamBegin), 0);
  // Pieces of 10000 bytes do not line up with the 262144-byte read-ahead: 26 of them reach 260000
  // and the 27th crosses the boundary. A byte lost or repeated there would show in the comparison.
  std::string all, piece;
  while (!(piece = Read(stream, 10000)).empty()) all += piece;
  EXPECT_EQ(all, bytes);
}

TEST_F(HttpReadStreamNginx, ReopenAfterAReadKeepsTheWholeLength) {
  ASSERT_TRUE(server.started());
  HttpReadStream stream(url.c_str());
  ASSERT_TRUE(stream.openForRead());
  // Reads bytes 100-109 between the two opens. If that range stuck to the second HEAD, nginx would
  // report a length of 10 instead of the file's.
  stream.rseek(100, eStreamBegin);
  ASSERT_EQ(Read(stream, 10), bytes.substr(100, 10));
  ASSERT_TRUE(stream.openForRead());
  EXPECT_EQ(stream.rseek(0, eStreamEnd), static_cast<long long>(kSize));
}

TEST_F(HttpReadStreamNginx, MissingResourceNeitherOpensNorReads) {
  ASSERT_TRUE(server.started());
  std::string const missing = server.url("missing.bin");
  HttpReadStream absent(missing.c_str());
  EXPECT_FALSE(absent.openForRead());
  HttpReadStream stream(url.c_str());
  ASSERT_TRUE(stream.openForRead());
  // Removed after a successful open, so the stream still knows a length and does send the request;
  // the failure then comes from the server's answer.
  std::remove(root.path("data.bin").c_str());
  // Needed for the test: without a seek, a freshly opened stream reads 0 bytes and sends nothing.
  stream.rseek(0, eStreamBegin);
  char buffer[16];
  EXPECT_THROW(stream.read(buffer, sizeof buffer), PostconditionException);
}

// Asks the same server twice, first with verification switched off and then through the stream, so
// a refusal cannot be blamed on a server that does not answer.
TEST(HttpReadStreamTls, SelfSignedCertificateIsRefused) {
  scratch::Directory root;
  test_http::WriteBytes(root.path("data.bin"), PatternBytes(100));
  TestNginx server(root.root(), true);
  ASSERT_TRUE(server.started());
  std::string const url = server.url("data.bin");
  // The server answers a client that does not verify...
  CURL* bare = curl_easy_init();
  curl_easy_setopt(bare, CURLOPT_URL, url.c_str());
  // Makes this a HEAD request, the method the stream uses to open.
  curl_easy_setopt(bare, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(bare, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(bare, CURLOPT_SSL_VERIFYHOST, 0L);
  ASSERT_EQ(curl_easy_perform(bare), CURLE_OK);
  long status = 0;
  curl_easy_getinfo(bare, CURLINFO_RESPONSE_CODE, &status);
  EXPECT_EQ(status, 200);
  curl_easy_cleanup(bare);
  // ...and the stream, which verifies, refuses it.
  HttpReadStream stream(url.c_str());
  // The exact text with curl's code tells a refused certificate from other reasons for a failed
  // open, such as a lost connection.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(stream.openForRead());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "got curl error on perform" + std::to_string(CURLE_PEER_FAILED_VERIFICATION) + "\n");
}

}  // namespace
