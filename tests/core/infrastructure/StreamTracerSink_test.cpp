/*
 * Checks what the stream sinks leave behind, by comparing whole stream contents or the raw bytes
 * of a file. In-memory wide streams show the text and line feed rules, while redirected standard
 * error and files in a temporary folder show the UTF-8 that reaches the disk. A sink or stream is
 * flushed or destroyed before its file is read, since text still in a buffer would be missing.
 */
#include <znk/reporting/FileStreamTracerSink.h>
#include <znk/reporting/StreamTracerSink.h>
#include <znk/reporting/ReportingEntry.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

using namespace quembral::platform::core;
using reporting::FileStreamTracerSink;
using reporting::StreamTracerSink;
using string::WideString;

namespace {

// Binary mode keeps the bytes as they are. A file that can't be opened reads as an empty string.
std::string ReadFile(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/znk_sink_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST(StreamTracerSink, EveryOperationWritesTheTextAndOneMoreLineFeed) {
  std::wostringstream out;
  StreamTracerSink sink(out);
  sink.info(WideString(L"i\n"), 1, 2);
  sink.warning(WideString(L"w\n"), 1, 2);
  sink.error(WideString(L"e\n"), 1, 2);
  sink.assertion(WideString(L"a\n"), 2);
  sink.exception(WideString(L"x\n"), 2);
  // The exception object's message has no line feed of its own, so one follows it instead of two,
  // and its other arguments do not appear in the output.
  sink.exception(IOException(L"File read error", "f", "src/x", 1), 2);
  EXPECT_EQ(out.str(), L"i\n\nw\n\ne\n\na\n\nx\n\nFile read error\n");
}

TEST(StreamTracerSink, TextEndsAtItsFirstZeroCharacter) {
  std::wostringstream out;
  StreamTracerSink sink(out);
  wchar_t const text[] = {L'a', L'b', 0, L'c', L'\n'};
  // sizeof passes the length in bytes and covers all five characters, yet output ends before the
  // zero: "ab" and the sink's line feed. The null text below adds the second line feed.
  sink.info(WideString(text, sizeof(text)), 0, 0);
  sink.info(WideString(), 0, 0);  // a null text writes an empty line
  EXPECT_EQ(out.str(), L"ab\n\n");
}

TEST(StreamTracerSink, AFailedStreamIsWrittenAgainOnTheNextLine) {
  std::wostringstream out;
  StreamTracerSink sink(out);
  // With badbit set a stream ignores insertions, so the text appears only if the sink clears the
  // state before writing.
  out.setstate(std::ios::badbit);
  sink.info(WideString(L"after"), 0, 0);
  EXPECT_EQ(out.str(), L"after\n");
}

// The standard error stream in the classic locale: characters outside
// ASCII leave as UTF-8 and the lines after them are not lost.
TEST(StreamTracerSink, StandardErrorGetsUtf8WhateverTheLocale) {
  // Text already buffered must leave before the descriptor is redirected, or it would land in the
  // temporary file.
  std::fflush(stderr);
  char path[] = "/tmp/znk_stderr_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Keeps the real standard error open under another number so that it can be put back afterwards.
  const int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  {
    StreamTracerSink sink(std::wcerr);
    sink.error(WideString(L"caf\u00e9 \u20ac \U0001F600"), 0, 0);
    sink.error(WideString(L"next"), 0, 0);
  }
  // Flushed while the descriptor still points at the file; after the next line the rest would go
  // to the real standard error.
  std::wcerr.flush();
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  // UTF-8 of U+00E9, U+20AC and U+1F600 (Unicode code charts).
  EXPECT_EQ(ReadFile(path), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\nnext\n");
  unlink(path);
}

TEST_F(TempDir, FileSinkWritesUtf8AndReplacesAnExistingFile) {
  // The old contents are longer than a short report, so a sink that wrote over them without
  // truncating would leave a visible tail.
  const auto file = dir / "report.txt";
  { std::ofstream(file) << "old contents that are longer than the new ones\n"; }
  {
    FileStreamTracerSink sink(file.wstring().c_str());
    sink.info(WideString(L"[1][t] (2) INFO: \u00e9\u4e2d\U0001F600\n"), 0, 0);
    sink.info(WideString(L"ascii\n"), 0, 0);
    // Half a surrogate pair has no UTF-8 form; it is replaced by U+FFFD, the bytes EF BF BD, and
    // the rest of the line follows.
    sink.info(WideString(L"\xD800 lone surrogate\n"), 0, 0);
  }
  EXPECT_EQ(ReadFile(file),
            "[1][t] (2) INFO: \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\n\nascii\n\n\xEF\xBF\xBD lone surrogate\n\n");
}

// A wide file stream of the host's own, in the classic locale: the sink
// gives it UTF-8, so a character outside ASCII silences nothing after it.
TEST_F(TempDir, HostFileStreamGetsUtf8AndKeepsWriting) {
  const auto file = dir / "host.txt";
  {
    // In the classic locale a wide file stream fails on the first character it can't convert and
    // then drops what comes later.
    std::wofstream host(file);
    StreamTracerSink sink(host);
    sink.warning(WideString(L"\u00e9t\u00e9"), 0, 0);
    sink.warning(WideString(L"after"), 0, 0);
  }
  // UTF-8 of U+00E9 (Unicode code charts).
  EXPECT_EQ(ReadFile(file), "\xC3\xA9t\xC3\xA9\nafter\n");
}

TEST_F(TempDir, FileSinkInAMissingFolderIsSilent) {
  // The parent folder does not exist, so the file can't be opened. The sink neither throws nor
  // creates the folder.
  const auto file = dir / "missing" / "report.txt";
  FileStreamTracerSink sink(file.wstring().c_str());
  sink.error(WideString(L"nowhere"), 0, 0);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TempDir, FileSinkPathLeavesAsUtf8) {
  const std::wstring wide = dir.wstring() + L"/r\u00e9port\u20ac.txt";
  {
    FileStreamTracerSink named(wide.c_str());
    named.info(WideString(L"x"), 0, 0);
  }
  // Reading through a path spelled in UTF-8 bytes proves how the sink encoded the file name.
  EXPECT_EQ(ReadFile(dir.string() + "/r\xC3\xA9port\xE2\x82\xAC.txt"), "x\n");
}

TEST_F(TempDir, FileSinkBehindTheReportingService) {
  const auto file = dir / "service.txt";
  FileStreamTracerSink* sink = new FileStreamTracerSink(file.wstring().c_str());
  reporting::ReportingEntry entry;
  ASSERT_TRUE(entry.initialize());
  entry.pushTracer(sink);
  entry.exception(WideString(L"File read error \u00e9"), 77);
  ASSERT_TRUE(entry.terminate());
  // The test owns the sink and deletes it after the service has ended. That also closes the file
  // before it is read.
  delete sink;
  const std::string text = ReadFile(file);
  const std::string tail = "] (77) EXCEPTION: File read error \xC3\xA9\n\n";
  // Only the start and the tail are compared, since the text between them varies. Without this
  // length check the subtraction below could wrap around.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text[0], '[');
}

}  // namespace
