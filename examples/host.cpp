// Example host: walks the main road of libznk_core through its public API
// only. It turns diagnostics on, shares strings across threads, uses the
// pooled heap and shared pointers, throws and catches a library exception,
// prints a UUID, the current W3C time and a CRC-32, writes and reads back a
// temporary file, and keeps a blob in a cache container.
//
//   znk_example_host [cache-folder] [text]
#include <znk/core.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace quembral::platform::core;

namespace {

// Returns a std::string by value, so the UTF-8 text outlives the local utf8. Callers that pass
// .c_str() of the result straight to printf rely on the temporary living until that call returns;
// don't store the pointer.
std::string Narrow(string::WideString const& text) {
  string::UTF8String utf8(text);
  return utf8.string();
}

struct Sample {
  int value;
  ZNK_POOLED_ALLOCATION
};

void ShareStringsAcrossThreads() {
  string::WideString shared(L"shared text");
  std::vector<std::thread> threads;
  // Sized before the threads start and not resized afterwards: each thread writes only its own
  // element, so no lock is needed.
  std::vector<long> found(4, -1);
  // shared and i are captured by value, so each thread searches its own string object and keeps
  // its own index. found is captured by reference and must outlive the threads. In "shared text"
  // the match starts at index 7.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([shared, &found, i] { found[i] = shared.find(L"text", 0); });
  // Joining comes before found is read, and before the vector is destroyed: destroying a joinable
  // std::thread ends the process.
  for (auto& t : threads) t.join();
  std::printf("strings: 4 threads found \"text\" at %ld in \"%s\"\n", found[0], Narrow(shared).c_str());
}

void UsePooledHeapAndSharedPointers() {
  memory::SharedPtr<Sample> strong(new Sample{42});
  memory::WeakPtr<Sample> weak(strong);
  // strong is still in scope, so weak has a live object from which again can take its share.
  memory::SharedPtr<Sample> again(weak);
  std::printf("memory: pooled object %d shared by %s\n", again->value, again ? "two holders" : "nobody");
}

void ThrowAndCatch() {
  io::FileDataReadStream missing(L"/nonexistent/znk-example", 0);
  bool opened = missing.openForRead();
  std::printf("io: opening a missing file answers %s\n", opened ? "true" : "false");
  try {
    char byte;
    missing.fill(&byte, 1);  // the file streams leave all-or-nothing reads to the buffering layer
  } catch (Exception const& e) {
    // Narrow's temporary string lives until printf returns, which keeps the c_str() pointer valid
    // for the whole call.
    std::printf("exception: caught \"%s\" from %s in %s:%u\n", Narrow(string::WideString(e.message())).c_str(),
                e.function(), e.file(), e.line());
  }
}

void PrintIdentifiers(char const* input) {
  ZNKUUID id;
  std::printf("uuid: %s\n", id.uuid(false));
  W3CTime now = Time::CurrentTime();
  std::printf("time: %s\n", Narrow(string::WideString(now.getW3CTime())).c_str());
  checksum::ChecksumCRC32 crc;
  // update takes a pointer to non-const unsigned char, hence both casts. The length comes from
  // strlen, so the terminator is not part of the checksum.
  crc.update(reinterpret_cast<unsigned char*>(const_cast<char*>(input)), 0,
             static_cast<unsigned int>(std::strlen(input)));
  std::printf("crc32(\"%s\"): %08X\n", input, crc.getChecksum());
}

void WriteAndReadTempFile() {
  wchar_t prefix[] = L"znk_example_";
  TempFile* temp = TempFile::Create(prefix, true, 4096);
  if (temp == nullptr) {
    std::printf("tempfile: could not be created\n");
    return;
  }
  char const text[] = "buffered bytes through a temporary file";
  // The length leaves out the literal's terminator: sizeof text is 40, so 39 bytes are written.
  temp->getOutputStream()->write(text, sizeof text - 1);
  // The writer is closed before the input stream is requested, so the read below starts from a
  // finished file.
  temp->closeOutputStream();
  io::IDataReadStream* in = temp->getInputStream();
  char back[64] = {};
  // A failed open leaves n at 0 and the report prints an empty text. Otherwise at most 63 bytes
  // are taken, and the precision in %.*s bounds the output by n.
  unsigned long n = in->openForRead() ? in->read(back, sizeof back - 1) : 0;
  std::printf("tempfile: %lld bytes written, read back \"%.*s\"\n", temp->getLength(), static_cast<int>(n), back);
  delete in;  // each input stream belongs to the caller
  delete temp;
}

void WalkTheCache(string::WideString const& folder) {
  using namespace storage::cache;
  CacheContainer container(L"znk.example", folder);
  teCacheStatus created = container.createContainerEntry(L"v1");
  char const blob[] = "a blob kept in the cache";
  teCacheStatus added = container.addDataEntry(L"greeting", L"v1", blob, sizeof blob - 1);
  // Any failed add falls through to an update, for instance when an earlier run left the entry in
  // the same folder. added then holds the status of the update, not of the add.
  if (added != eCacheOK) added = container.updateDataEntry(L"greeting", L"v1", blob, sizeof blob - 1);
  memory::SharedPtr<ICacheContainer::CacheStream> entry = container.getDataEntryStream(L"greeting");
  std::string back;
  // The order of the tests matters: the entry is checked for null before its status is read, and
  // the stream is opened only when the status is good.
  if (entry && entry->eStatus == eCacheOK && entry->pStream->openForRead()) {
    char buffer[256];
    unsigned long n;
    while ((n = entry->pStream->read(buffer, sizeof buffer)) > 0) back.append(buffer, n);
    entry->pStream->closeForRead();
  }
  // A null entry has no status to read, so 3 is printed in its place.
  std::printf("cache: container %u, add %u, stream status %u, read back \"%s\"\n", created, added,
              entry ? entry->eStatus : 3u, back.c_str());
  std::printf("cache: validate with v1 -> %u, with v2 -> %u, bytes %lu\n",
              container.validateDataEntry(L"greeting", L"v1"), container.validateDataEntry(L"greeting", L"v2"),
              container.getDataEntryBytes(L"greeting"));
}

// Digests the cached blob through the cache stream: the kernel pulls its
// input from the stream as from any reader.
void PrintCachedBlobDigest(string::WideString const& folder) {
  // Receives the digest from finalize and collects it as lowercase hex, two digits per byte: 0x0A
  // becomes "0a". Text is appended, so several writes would simply join up.
  struct HexWriter : io::IDataWriter {
    std::string hex;
    bool openForWrite() override { return true; }
    bool closeForWrite() override { return true; }
    bool availableToWrite() const override { return true; }
    unsigned long write(void const* buffer, unsigned long size) override {
      char digits[3];
      for (unsigned long i = 0; i < size; ++i) {
        // The cast to unsigned char keeps bytes from 0x80 up positive. With a signed char, 0xE3
        // would widen to ffffffe3 and be cut to "ff" by the three-byte buffer.
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char const*>(buffer)[i]);
        hex += digits;
      }
      return size;
    }
    bool commit(void const* buffer, unsigned long size) override { return write(buffer, size) == size; }
  };
  // Opens the same container name and folder as WalkTheCache, which has to run first to store
  // "greeting"; without that entry the function reports so and returns before a kernel exists.
  storage::cache::CacheContainer container(L"znk.example", folder);
  memory::SharedPtr<storage::cache::ICacheContainer::CacheStream> entry = container.getDataEntryStream(L"greeting");
  if (!entry || entry->eStatus != storage::cache::eCacheOK || !entry->pStream->openForRead()) {
    std::printf("crypto: no cached blob to digest\n");
    return;
  }
  crypto::Provider provider;
  crypto::IKernel* kernel = provider.digest(crypto::eSHA256);  // ours to delete
  // A digest takes no key, so an empty shared pointer is passed.
  kernel->initialize(4096, memory::SharedPtr<crypto::IKey>(), crypto::IKernel::eDefault);
  crypto::IKernel::teResult result;
  // No writer is given here, because the digest comes out of finalize. The loop stops at the first
  // answer other than eSuccess, be it the end of input or a failure, and that last answer is
  // printed below.
  while ((result = kernel->update(entry->pStream.get(), nullptr)) == crypto::IKernel::eSuccess) {
  }
  entry->pStream->closeForRead();
  HexWriter digest;
  kernel->finalize(&digest);
  delete kernel;
  std::printf("crypto: sha256 of the cached blob %s (update ended with %u)\n", digest.hex.c_str(), result);
}

// The legacy mutable string: UTF-8 in, appends, a number, UTF-8 out.
void BuildLegacyText() {
  // The accented letter is spelled as its two UTF-8 bytes, which makes the text independent of
  // this source file's own encoding.
  ZNKCore::String text("caf\xC3\xA9");
  text.append(L" costs ");
  text.append(ZNKCore::String::DoubleToString(2.5, 2, -1));
  char* utf8 = nullptr;
  text.getUTF8(&utf8);
  std::printf("legacy string: \"%s\", %lu units\n", utf8, text.size());
  delete[] utf8;  // the caller's array
}

}  // namespace

int main(int argc, char** argv) {
  // A folder the host names must exist; the default one is made on demand.
  if (argc > 1) std::filesystem::create_directories(argv[1]);
  string::WideString folder(argc > 1 ? string::WideString(string::UTF8String(argv[1])) : string::WideString(L""));
  // The arguments are positional: to pass a text, the caller has to name a folder first.
  char const* input = argc > 2 ? argv[2] : "123456789";

  reporting::ReportingEntry* entry = GetReportingEntry();
  entry->initialize();
  reporting::StreamTracerSink toStderr(std::wcerr);
  reporting::FileStreamTracerSink toFile(L"znk_example_report.log");
  // The entry is handed the addresses of two locals. terminate runs before main returns, while
  // both sinks still exist.
  entry->pushTracer(&toStderr);
  entry->pushTracer(&toFile);
  entry->info(L"example host started", 0, 0);

  ShareStringsAcrossThreads();
  UsePooledHeapAndSharedPointers();
  ThrowAndCatch();
  PrintIdentifiers(input);
  WriteAndReadTempFile();
  WalkTheCache(folder);
  PrintCachedBlobDigest(folder);
  BuildLegacyText();

  entry->info(L"example host done", 0, 0);
  entry->terminate();
  std::printf("reporting: terminated; lines also in znk_example_report.log\n");
  return 0;
}
