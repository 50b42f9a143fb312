#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "converter/host.h"

namespace pageout::converter {
namespace {

// What the interruption handler needs, prepared before it may run: it only reads these, calls
// unlink, write and raise, all safe in a signal handler, and takes no lock. The handler runs on
// whichever thread the signal reaches, the compressing threads included, so the flags are atomic.
static_assert(std::atomic<int>::is_always_lock_free);
char g_temporary[PATH_MAX + 32];          // the output's temporary file, when g_has_temporary
std::atomic<int> g_has_temporary{0};
std::atomic<int> g_open_line{0};          // the length of the unfinished line on standard error
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr char kBlanks[] = "                                                                ";

void WriteRaw(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t count = write(fd, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    data += count;
    size -= static_cast<std::size_t>(count);
  }
}

void OnInterruption(int signal) {
  const int saved_errno = errno;
  if (g_has_temporary.load() != 0) unlink(g_temporary);
  if (int length = g_open_line.load(); length > 0) {
    WriteRaw(STDERR_FILENO, "\r", 1);
    for (; length > 0; length -= static_cast<int>(sizeof kBlanks - 1)) {
      WriteRaw(STDERR_FILENO, kBlanks,
               std::min<std::size_t>(static_cast<std::size_t>(length), sizeof kBlanks - 1));
    }
    WriteRaw(STDERR_FILENO, "\r", 1);
  }
  // SA_RESETHAND has put back the default action: the signal, blocked while this handler runs,
  // ends the process as soon as the handler returns, and a shell sees 128 plus its number.
  raise(signal);
  errno = saved_errno;
}

void InstallInterruptionHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  action.sa_flags = static_cast<int>(SA_RESETHAND);  // an unsigned constant for an int field
  sigemptyset(&action.sa_mask);
  for (int signal : kInterruptions) sigaddset(&action.sa_mask, signal);
  for (int signal : kInterruptions) {
    // A signal ignored when the program started (nohup, a background job) stays ignored.
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

// Blocks the interruptions in the calling thread while it lives, so that a temporary file and its
// record in g_temporary come and go together.
class InterruptionsHeld {
 public:
  InterruptionsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kInterruptions) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~InterruptionsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

 private:
  sigset_t previous_;
};

bool WriteAllTo(int fd, const char* data, std::size_t size, std::string* reason) {
  while (size > 0) {
    ssize_t count = write(fd, data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      *reason = std::strerror(errno);
      return false;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

class FdSource final : public ByteSource {
 public:
  FdSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdSource() override {
    if (owned_) close(fd_);
  }
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;

  std::int64_t Read(char* data, std::size_t size, std::string* reason) override {
    // A read may return less than asked (pipes, terminals); the caller loops. Signals that
    // interrupt the call are not failures.
    for (;;) {
      ssize_t count = read(fd_, data, size);
      if (count >= 0) return count;
      if (errno == EINTR) continue;
      *reason = std::strerror(errno);
      return -1;
    }
  }

 private:
  int fd_;
  bool owned_;
};

// Standard output, or a device named by -o: written directly.
class DirectOutput final : public OutputFile {
 public:
  DirectOutput(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~DirectOutput() override {
    if (owned_) close(fd_);
  }
  DirectOutput(const DirectOutput&) = delete;
  DirectOutput& operator=(const DirectOutput&) = delete;

  bool Write(const char* data, std::size_t size, std::string* reason) override {
    return WriteAllTo(fd_, data, size, reason);
  }
  bool Commit(std::string* reason) override {
    if (!owned_) return true;
    const int fd = fd_;
    owned_ = false;
    if (close(fd) != 0) {
      *reason = std::strerror(errno);
      return false;
    }
    return true;
  }

 private:
  int fd_;
  bool owned_;
};

// A named file: written as a temporary file in the same folder, which a rename puts in its place.
class ReplacingOutput final : public OutputFile {
 public:
  ReplacingOutput(int fd, std::string target) : fd_(fd), target_(std::move(target)) {}
  ~ReplacingOutput() override {
    if (fd_ < 0) return;
    InterruptionsHeld held;
    close(fd_);
    unlink(g_temporary);
    g_has_temporary.store(0);
  }
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;

  bool Write(const char* data, std::size_t size, std::string* reason) override {
    return WriteAllTo(fd_, data, size, reason);
  }

  bool Commit(std::string* reason) override {
    InterruptionsHeld held;
    const int fd = fd_;
    fd_ = -1;
    bool done = close(fd) == 0 && rename(g_temporary, target_.c_str()) == 0;
    if (!done) {
      *reason = std::strerror(errno);
      unlink(g_temporary);
    }
    g_has_temporary.store(0);
    return done;
  }

 private:
  int fd_;
  std::string target_;
};

// The mode a new file gets: what open(2) with 0666 would give under the current umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::unique_ptr<OutputFile> OpenNamedOutput(const std::string& name, std::string* reason) {
  struct stat existing {};
  const bool exists = stat(name.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    *reason = std::strerror(EISDIR);
    return nullptr;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe is no file to replace: /dev/null stays /dev/null.
    int fd = open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      *reason = std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<DirectOutput>(fd, true);
  }
  // A file its owner made read-only stays protected, as it was when the document was written
  // into it: renaming over it would need no write permission on it.
  if (exists && access(name.c_str(), W_OK) != 0) {
    *reason = std::strerror(errno);
    return nullptr;
  }
  // Through a symbolic link the document replaces the file it leads to, as writing into the link
  // would; the link stays.
  std::string target = name;
  struct stat link {};
  if (lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = realpath(name.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string pattern = folder + "." + base + ".XXXXXX";
  if (pattern.size() >= sizeof g_temporary) {
    *reason = std::strerror(ENAMETOOLONG);
    return nullptr;
  }

  InterruptionsHeld held;
  if (g_has_temporary.load() != 0) {  // one output at a time
    *reason = std::strerror(EBUSY);
    return nullptr;
  }
  std::memcpy(g_temporary, pattern.c_str(), pattern.size() + 1);
  int fd = mkostemp(g_temporary, O_CLOEXEC);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return nullptr;
  }
  g_has_temporary.store(1);
  // mkstemp creates the file for its owner alone; the document gets the mode of the file it
  // replaces, or that of a new file.
  fchmod(fd, exists ? existing.st_mode & 07777 : NewFileMode());
  return std::make_unique<ReplacingOutput>(fd, target);
}

class PosixHost final : public Host {
 public:
  PosixHost() { InstallInterruptionHandlers(); }

  std::unique_ptr<ByteSource> OpenInput(const std::string& name,
                                        std::optional<std::uint64_t>* size,
                                        std::string* reason) override {
    int fd = STDIN_FILENO;
    if (!name.empty()) {
      fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        *reason = std::strerror(errno);
        return nullptr;
      }
    }
    struct stat info {};
    if (fstat(fd, &info) == 0) {
      if (S_ISDIR(info.st_mode)) {
        if (!name.empty()) close(fd);
        *reason = std::strerror(EISDIR);
        return nullptr;
      }
      if (S_ISREG(info.st_mode)) *size = static_cast<std::uint64_t>(info.st_size);
    }
    return std::make_unique<FdSource>(fd, !name.empty());
  }

  std::unique_ptr<OutputFile> OpenOutput(const std::string& name, std::string* reason) override {
    if (name.empty()) return std::make_unique<DirectOutput>(STDOUT_FILENO, false);
    return OpenNamedOutput(name, reason);
  }

  void WriteOutput(std::string_view text) override {
    WriteRaw(STDOUT_FILENO, text.data(), text.size());
  }
  void WriteError(std::string_view text) override {
    WriteRaw(STDERR_FILENO, text.data(), text.size());
  }
  bool InputIsTerminal() override { return isatty(STDIN_FILENO) == 1; }
  bool OutputIsTerminal() override { return isatty(STDOUT_FILENO) == 1; }
  bool ErrorIsTerminal() override { return isatty(STDERR_FILENO) == 1; }
  std::string_view EndOfInputKeys() override { return "Ctrl+D"; }
  std::vector<PaperSetting> PaperSettings() override { return SystemPaperSettings(); }

  bool SameFile(const std::string& a, const std::string& b) override {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

  void SetOpenErrorLine(std::size_t length) override {
    g_open_line.store(static_cast<int>(std::min<std::size_t>(length, 4096)));
  }
};

}  // namespace

std::unique_ptr<Host> MakeSystemHost() { return std::make_unique<PosixHost>(); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace pageout::converter
