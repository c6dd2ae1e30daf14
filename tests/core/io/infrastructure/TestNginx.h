#pragma once

// A throw-away nginx on a free loopback port serving a folder the caller
// fills, started and stopped through scripts/test-nginx.sh (which writes its
// configuration). Shared by the HTTP stream's tests and benchmarks.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#ifndef ZNK_TEST_SOURCE_DIR
#error "ZNK_TEST_SOURCE_DIR names the source tree that holds scripts/test-nginx.sh"
#endif

namespace test_http {

// libcurl honours proxy variables; a loopback test must reach its server.
inline void ClearProxyVariables() {
  for (char const* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"})
    ::unsetenv(name);
}

inline std::string Quoted(std::string const& text) { return "'" + text + "'"; }

class TestNginx {
 public:
  // Serves root over HTTP, or over HTTPS with a self-signed certificate.
  explicit TestNginx(std::string root, bool tls = false) : _sRoot(std::move(root)), _bTls(tls) {
    ClearProxyVariables();
    char name[] = "/tmp/znk_nginx_XXXXXX";
    if (::mkdtemp(name) == nullptr) return;
    _sDir = name;
    std::string const command = "bash " + Quoted(Script()) + " start " + Quoted(_sDir) + " " + Quoted(_sRoot) +
                                (tls ? " tls" : "");
    if (FILE* out = ::popen(command.c_str(), "r")) {
      if (std::fscanf(out, "%d", &_nPort) != 1) _nPort = 0;
      ::pclose(out);
    }
  }
  ~TestNginx() {
    if (_sDir.empty()) return;
    std::system(("bash " + Quoted(Script()) + " stop " + Quoted(_sDir)).c_str());
    std::system(("rm -rf " + Quoted(_sDir)).c_str());
  }
  TestNginx(TestNginx const&) = delete;
  TestNginx& operator=(TestNginx const&) = delete;

  bool started() const { return _nPort > 0; }
  int port() const { return _nPort; }
  std::string url(std::string const& path) const {
    return std::string(_bTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_nPort) + "/" + path;
  }

  static std::string Script() { return std::string(ZNK_TEST_SOURCE_DIR) + "/scripts/test-nginx.sh"; }

 private:
  std::string _sRoot;
  bool _bTls;
  std::string _sDir;
  int _nPort = 0;
};

// The bytes at offset on of a resource whose bytes follow two periods, so
// a misplaced range shows.
inline std::string PatternBytes(std::size_t size, unsigned long long offset = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    unsigned long long const at = offset + i;
    bytes[i] = static_cast<char>((at * 131 + at / 251) & 0xFF);
  }
  return bytes;
}

inline void WriteBytes(std::string const& path, std::string const& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_http
