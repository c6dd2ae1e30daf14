/*
 * Supplies both ends of the XML code under test and a common language for comparing results. The
 * parser pulls bytes from a reader that decides how they are cut up, and a callback turns what it
 * reports into lines: S with a name and its attributes, C with text, E with a name, all in hex.
 * The Python script prints lines of the same form, so a test can compare two string vectors
 * directly. In the other direction, a writer collects output and can be told to fail.
 */
#pragma once

// Test support for the XML reader and writer: in-memory readers and writers,
// a callback and a sink that record what they see, and Python's expat
// binding as the oracle of the events a document gives.

#include <znk/exception/Exception.h>
#include <znk/io/IDataReader.h>
#include <znk/io/IDataWriter.h>
#include <znk/string/WideString.h>
#include <znk/tracer/ISink.h>
#include <znk/xml/XMLParser.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace xml_test {

namespace core = quembral::platform::core;

// Hex keeps each event on one line whatever bytes it contains, including line breaks and NUL. The
// letter r gives 72.
inline std::string Hex(char const* bytes, std::size_t n) {
  static char const digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    // Plain char may be signed, in which case a byte such as 0xc3 would be negative and index
    // outside the digits.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
inline std::string Hex(std::string const& s) { return Hex(s.data(), s.size()); }

// Lossy on purpose of display: characters from 0x80 up turn into question marks, so two different
// texts can come out equal.
inline std::string Narrow(std::wstring const& w) {
  std::string out;
  for (wchar_t c : w) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// A null string becomes an empty one, because constructing std::wstring from a null pointer is
// undefined.
inline std::wstring Text(core::string::WideString const& s) {
  return s.string() != nullptr ? std::wstring(s.string()) : std::wstring();
}

// Takes every byte, or as the test says: fewer, or an exception.
class MemoryWriter : public core::io::IDataWriter {
 public:
  std::string data;
  int writes = 0;
  unsigned long shortBy = 0;  // answer this many bytes fewer
  bool failing = false;
  bool openForWrite() override { return true; }
  bool closeForWrite() override { return true; }
  bool availableToWrite() const override { return true; }
  // Attempts are counted before the failure check, so a throwing write still shows in the counter,
  // though its bytes are not stored. With shortBy set, the data receives all the bytes and only
  // the answer is lowered.
  unsigned long write(void const* buffer, unsigned long size) override {
    ++writes;
    if (failing) throw core::IOException(L"File write error", "write", "tests/xml", 1);
    data.append(static_cast<char const*>(buffer), size);
    // The comparison prevents the unsigned subtraction from wrapping: with shortBy 1, a write of 5
    // answers 4 and a write of 1 answers 0.
    return size > shortBy ? size - shortBy : 0;
  }
  bool commit(void const* buffer, unsigned long size) override { return write(buffer, size) == size; }
};

// Delivers a byte string in reads whose sizes a policy picks (at most the
// size asked for), then 0 bytes, or forever a NUL when told so.
class ChunkReader : public core::io::IDataReader {
 public:
  ChunkReader(std::string bytes, std::function<unsigned long(unsigned long)> policy)
      : _data(std::move(bytes)), _policy(std::move(policy)) {}
  bool nulForever = false;
  bool throwAtEnd = false;
  int reads = 0;
  bool openForRead() override { return true; }
  bool closeForRead() override { return true; }
  bool availableToRead() const override { return _at < _data.size(); }
  // The policy's answer is limited to the bytes that remain, not to the size asked for, so a
  // policy must stay within that size itself. It must also answer at least 1, since 0 looks like
  // the end. Ten bytes with Fixed(4) arrive as 4, 4 and 2.
  unsigned long read(void* buffer, unsigned long size) override {
    ++reads;
    if (_at >= _data.size()) {
      // Throwing takes precedence over the endless NULs when both are set.
      if (throwAtEnd) throw core::IOException(L"File read error", "read", "tests/xml", 2);
      if (!nulForever) return 0;
      static_cast<char*>(buffer)[0] = 0;
      return 1;
    }
    unsigned long n = std::min<unsigned long>(_policy(size), _data.size() - _at);
    std::memcpy(buffer, _data.data() + _at, n);
    _at += n;
    return n;
  }
  bool fill(void*, unsigned long) override { return false; }

 private:
  std::string _data;
  std::function<unsigned long(unsigned long)> _policy;
  std::size_t _at = 0;
};

inline std::function<unsigned long(unsigned long)> Fixed(unsigned long n) {
  return [n](unsigned long size) { return std::min(n, size); };
}
// The engine is shared because std::function copies its target: all copies draw from one sequence,
// which the seed makes repeatable. The size must be at least 1, the lower bound of the
// distribution.
inline std::function<unsigned long(unsigned long)> Random(unsigned seed) {
  auto engine = std::make_shared<std::mt19937>(seed);
  return [engine](unsigned long size) { return std::uniform_int_distribution<unsigned long>(1, size)(*engine); };
}

// Records events as the oracle prints them; text joined per run.
class RecordingCallback : public core::xml::XMLCallback {
 public:
  std::vector<std::string> events;
  // The two hooks are optional and run after the event has been recorded, so a hook that stops the
  // parser still leaves its own event in the list.
  std::function<void(RecordingCallback&, char const*)> onStart;
  std::function<void(RecordingCallback&, char const*)> onEnd;

  // Pending text is recorded first to keep document order. The attributes alternate names and
  // values up to a null pointer, so r with v="a" gives S 72 76 61.
  void startElement(char const* name, char const** attributes) override {
    flushText();
    std::string line = "S " + Hex(name, std::strlen(name));
    for (char const** a = attributes; *a != nullptr; ++a) line += " " + Hex(*a, std::strlen(*a));
    events.push_back(line);
    if (onStart) onStart(*this, name);
  }
  void endElement(char const* name) override {
    flushText();
    events.push_back("E " + Hex(name, std::strlen(name)));
    if (onEnd) onEnd(*this, name);
  }
  // The text has a length and no terminator. It may arrive in several pieces, and collecting them
  // makes the events independent of how the input was cut.
  void characterData(char const* text, int length) override { _text.append(text, static_cast<std::size_t>(length)); }
  // Empty text gives no event. Whoever parses must call this once more afterwards, as only a tag
  // triggers it otherwise.
  void flushText() {
    if (!_text.empty()) events.push_back("C " + Hex(_text));
    _text.clear();
  }
  // The protected faces, for the tests' callbacks.
  core::tracer::ISink* sink() const { return parserSink(); }
  void stop() { stopParser(); }
  core::xml::XMLParser* parser() const { return _pParser; }

 private:
  std::string _text;
};

// Records the parser's reports synchronously.
class RecordingSink : public core::tracer::ISink {
 public:
  struct Report {
    std::string kind;
    std::wstring text;
    unsigned long long code;
  };
  std::vector<Report> reports;
  void info(core::string::WideString t, unsigned long long c, unsigned long) override { add("info", t, c); }
  void warning(core::string::WideString t, unsigned long long c, unsigned long) override { add("warning", t, c); }
  void error(core::string::WideString t, unsigned long long c, unsigned long) override { add("error", t, c); }
  // Assertions and exceptions carry no code, so 0 is recorded for them.
  void assertion(core::string::WideString t, unsigned long) override { add("assertion", t, 0); }
  void exception(core::string::WideString t, unsigned long) override { add("exception", t, 0); }
  void exception(core::Exception const& e, unsigned long) override { add("exception", e.message(), 0); }

 private:
  void add(char const* kind, core::string::WideString const& t, unsigned long long c) {
    reports.push_back({kind, Text(t), c});
  }
};

inline std::string PythonPath() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// The oracle's events for each document, by index.
inline std::vector<std::vector<std::string>> OracleEvents(std::vector<std::string> const& documents) {
  char folder[] = "/tmp/znk_xml_oracle_XXXXXX";
  if (mkdtemp(folder) == nullptr) return {};
  std::string command = PythonPath() + " " ZNK_TEST_SOURCE_DIR "/tests/core/infrastructure/xml/expat_oracle.py";
  std::vector<std::string> files;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    files.push_back(std::string(folder) + "/" + std::to_string(i) + ".xml");
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before the script starts.
    std::ofstream(files.back(), std::ios::binary) << documents[i];
    command += " " + files.back();
  }
  std::vector<std::vector<std::string>> out;
  std::map<std::string, std::size_t> index;
  // The script announces each document with a line of == and its path; this maps that line back to
  // the document's index.
  for (std::size_t i = 0; i < files.size(); ++i) index["== " + files[i]] = i;
  out.resize(documents.size());
  if (FILE* pipe = popen(command.c_str(), "r")) {
    // An event line has to fit in this buffer, since fgets delivers a longer one in pieces that
    // would count as separate events.
    char line[1 << 16];
    std::vector<std::string>* current = nullptr;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      auto found = index.find(s);
      // A heading switches the target list and is not stored itself. Lines before the first
      // heading belong to no document and are dropped.
      if (found != index.end()) current = &out[found->second];
      else if (current != nullptr) current->push_back(s);
    }
    pclose(pipe);
  }
  // The folder can only be removed once it is empty.
  for (auto const& f : files) std::remove(f.c_str());
  rmdir(folder);
  return out;
}

// Wide text to UTF-16 bytes, little- or big-endian (BMP only).
inline std::string UTF16(std::string const& ascii, bool little, bool bom) {
  std::string out;
  auto put = [&](unsigned v) {
    char lo = static_cast<char>(v & 0xFF), hi = static_cast<char>(v >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  };
  if (bom) put(0xFEFF);
  for (unsigned char c : ascii) put(c);
  return out;
}

}  // namespace xml_test
