#pragma once

// Test support: a private scratch directory, file helpers, and a child
// process that holds advisory locks while the test looks on.

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace scratch {

// A fresh directory under /tmp, removed with everything in it at the end.
class Directory {
 public:
  Directory() {
    char name[] = "/tmp/znk_files_XXXXXX";
    _path = ::mkdtemp(name);
  }
  ~Directory() { std::system(("rm -rf '" + _path + "'").c_str()); }
  std::string path(std::string const& leaf) const { return _path + "/" + leaf; }
  std::wstring wpath(std::string const& leaf) const { return Wide(path(leaf)); }
  std::string const& root() const { return _path; }

  static std::wstring Wide(std::string const& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

 private:
  std::string _path;
};

inline void WriteFile(std::string const& path, std::string const& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool FileExists(std::string const& path) { return ::access(path.c_str(), F_OK) == 0; }

// Bytes 0, 1, 2, ... wrapping at 251 (a prime, so chunk seams show).
inline std::string Pattern(std::size_t size, unsigned seed = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i + seed) % 251);
  return bytes;
}

// A child process that takes something another process must meet (a lock,
// an open transaction) and keeps it until released. body(hold) runs in the
// child: it takes the thing, calls hold(taken), which returns once the test
// releases the child, then lets go and answers the child's exit code.
class ChildHolder {
 public:
  explicit ChildHolder(std::function<int(std::function<void(bool)> const&)> const& body) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
    _child = ::fork();
    if (_child == 0) {
      ::close(release[1]);
      ::close(ready[0]);
      ::_exit(body([&](bool taken) {
        char ok = taken ? 1 : 0;
        (void)!::write(ready[1], &ok, 1);
        char byte;
        (void)!::read(release[0], &byte, 1);
      }));
    }
    ::close(ready[1]);
    ::close(release[0]);
    _release = release[1];
    char ok = 0;
    _held = ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }
  ~ChildHolder() { finish(); }
  ChildHolder(ChildHolder const&) = delete;
  ChildHolder& operator=(ChildHolder const&) = delete;

  bool held() const { return _held; }
  // Lets the child go on from hold().
  void release() {
    if (_release != -1) ::close(_release);
    _release = -1;
  }
  // Releases and waits for the child: true when it answered 0.
  bool finish() {
    release();
    if (_child > 0) {
      int status = 0;
      ::waitpid(_child, &status, 0);
      _exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      _child = -1;
    }
    return _exited;
  }

 private:
  pid_t _child = -1;
  int _release = -1;
  bool _held = false;
  bool _exited = false;
};

// A child process that holds a flock lock on a file until destroyed.
class LockHolder : public ChildHolder {
 public:
  LockHolder(std::string const& path, bool exclusive)
      : ChildHolder([&](std::function<void(bool)> const& hold) {
          int fd = ::open(path.c_str(), exclusive ? O_RDWR : O_RDONLY);
          hold(fd >= 0 && ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0);
          return 0;
        }) {}
};

// Runs body in a child process; answers its exit code (128 + the signal
// when it was killed).
template <typename Body>
int InChild(Body body) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs body in a child process whose files may grow to at most limit bytes
// (writes beyond fail with EFBIG instead of killing it); answers the
// child's exit code.
template <typename Body>
int WithFileSizeLimit(unsigned long limit, Body body) {
  return InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit cap = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &cap);
    return body();
  });
}

// A descriptor of this process open on a file under a folder, as
// /proc/self shows it.
struct OpenDescriptor {
  int fd;
  std::string target;
  bool closeOnExec;
  bool locked;  // an advisory lock is held through this very open file
};

inline std::vector<OpenDescriptor> DescriptorsUnder(std::string const& folder) {
  std::vector<OpenDescriptor> found;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return found;
  while (dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    int const fd = std::atoi(entry->d_name);
    char target[4096];
    std::string const link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t const length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0 || std::string(target, length).rfind(folder + "/", 0) != 0) continue;
    std::ifstream info("/proc/self/fdinfo/" + std::string(entry->d_name));
    std::string const fields((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    int const flags = ::fcntl(fd, F_GETFD);
    found.push_back({fd, std::string(target, length), flags != -1 && (flags & FD_CLOEXEC) != 0,
                     fields.find("\nlock:") != std::string::npos});
  }
  ::closedir(fds);
  return found;
}

// Runs body in a child process that is killed after a few seconds, so a
// call that blocks for good fails the test instead of hanging it.
template <typename Body>
int WithinSeconds(unsigned seconds, Body body) {
  return InChild([&] {
    ::alarm(seconds);
    return body();
  });
}

}  // namespace scratch
