#pragma once

// A loopback HTTP server of the tests' own: it logs every request (method,
// target, Range) and answers each with what the test's script says, faults
// included: a body without end, or a stall that sends nothing more until the
// client gives up. One connection at a time, closed after each answer.

#include "TestNginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_http {

struct Request {
  std::string method;
  std::string target;
  std::string range;  // the Range header's value, empty when none was sent
};

struct Reply {
  // After the answer: nothing, bytes without end, or silence until the
  // client closes; eStallInHead stops before the head is complete.
  enum teTail { eNothing, eEndless, eStall, eStallInHead };
  // The status line and headers, CRLF after each; the server adds
  // "Connection: close" and the blank line. Interim answers may come first.
  std::string head;
  std::string body;
  teTail tail = eNothing;
};

class ScriptedHttpServer {
 public:
  using Script = std::function<Reply(Request const&)>;

  explicit ScriptedHttpServer(Script script) : _script(std::move(script)) {
    ClearProxyVariables();
    _nListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(_nListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_nListen, 16) != 0 ||
        ::getsockname(_nListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    _nPort = ntohs(address.sin_port);
    _thread = std::thread([this] { serve(); });
  }
  ~ScriptedHttpServer() {
    _bStop = true;
    if (_thread.joinable()) _thread.join();
    ::close(_nListen);
  }
  ScriptedHttpServer(ScriptedHttpServer const&) = delete;
  ScriptedHttpServer& operator=(ScriptedHttpServer const&) = delete;

  int port() const { return _nPort; }
  std::string url(std::string const& path = "resource") const {
    return "http://127.0.0.1:" + std::to_string(_nPort) + "/" + path;
  }
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> guard(_mutex);
    return _requests;
  }
  // Connections accepted, requests or not.
  int connections() const { return _nConnections; }
  void clearRequests() {
    std::lock_guard<std::mutex> guard(_mutex);
    _requests.clear();
  }

 private:
  // Waits for events in short steps so that a stop is seen promptly.
  bool waitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    while (!_bStop) {
      int n = ::poll(&p, 1, 20);
      if (n > 0) return true;
      if (n < 0) return false;
    }
    return false;
  }

  void serve() {
    while (waitFor(_nListen, POLLIN)) {
      int fd = ::accept(_nListen, nullptr, nullptr);
      if (fd < 0) continue;
      ++_nConnections;
      Request request;
      if (readRequest(fd, &request)) answer(fd, request);
      ::close(fd);
    }
  }

  bool readRequest(int fd, Request* request) {
    std::string text;
    char chunk[4096];
    while (text.find("\r\n\r\n") == std::string::npos) {
      if (!waitFor(fd, POLLIN)) return false;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t const space = text.find(' ');
    request->method = text.substr(0, space);
    request->target = text.substr(space + 1, text.find(' ', space + 1) - space - 1);
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t const range = lower.find("\r\nrange:");
    if (range != std::string::npos) {
      std::size_t const begin = text.find_first_not_of(' ', range + 8);
      request->range = text.substr(begin, text.find("\r\n", begin) - begin);
    }
    std::lock_guard<std::mutex> guard(_mutex);
    _requests.push_back(*request);
    return true;
  }

  bool send(int fd, std::string const& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      if (!waitFor(fd, POLLOUT)) return false;
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  void answer(int fd, Request const& request) {
    Reply const reply = _script(request);
    bool const cut = reply.tail == Reply::eStallInHead;
    if (!send(fd, cut ? reply.head : reply.head + "Connection: close\r\n\r\n" + reply.body)) return;
    if (reply.tail == Reply::eEndless) {
      std::string const chunk(64 * 1024, 'z');
      while (send(fd, chunk)) {
      }
    } else if (reply.tail == Reply::eStall || cut) {
      // Holds the connection until the client closes it.
      char byte;
      while (waitFor(fd, POLLIN) && ::recv(fd, &byte, 1, 0) > 0) {
      }
    }
  }

  Script _script;
  int _nListen = -1;
  int _nPort = 0;
  std::atomic<bool> _bStop{false};
  std::atomic<int> _nConnections{0};
  std::mutex _mutex;
  std::vector<Request> _requests;
  std::thread _thread;
};

}  // namespace test_http
