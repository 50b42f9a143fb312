// A fake command interpreter: logs the arguments it receives and, when asked, one line of its
// standard input. See fake_shell_log.h.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tests/tools/fake_shell_log.h"

namespace {

// Reads one byte per call so that nothing past the LF is taken from the inherited input, leaving
// the rest for the next reader. A read cut short by a signal is retried. End of input or an error
// ends the line early, so the result may be empty or lack its LF.
std::string ReadOneLine() {
  std::string line;
  char byte = 0;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    line += byte;
    if (byte == '\n') break;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  using pageout::test_tools::AppendField;
  std::string record = "call\n";
  char program[4096] = {};
  // readlink does not add a terminating NUL and returns -1 on failure, so the length is taken from
  // its result; one byte is held back, and without a link the program field is simply left out.
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length > 0) {
    AppendField(record, "program", std::string(program, static_cast<std::size_t>(length)));
  }
  // argv[0] is logged too, so the record starts with the name the interpreter was started under.
  for (int i = 0; i < argc; ++i) AppendField(record, "arg", argv[i]);
  if (pageout::test_tools::LineReadRequested()) AppendField(record, "stdin", ReadOneLine());
  record += "end\n";

  bool first_start = true;
  if (const char* path = std::getenv("PAGEOUT_FAKE_SHELL_LOG")) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd == -1) return 125;
    // The log is opened for appending, so seeking to its end yields its size before this write;
    // zero marks the first start, which picks n rather than m in PAGEOUT_FAKE_SHELL_EXIT.
    first_start = lseek(fd, 0, SEEK_END) == 0;
    const ssize_t put = write(fd, record.data(), record.size());
    close(fd);
    // A short or failed write ends with 125, as a log that cannot be opened does.
    if (put != static_cast<ssize_t>(record.size())) return 125;
  }
  if (pageout::test_tools::Requested("PAGEOUT_FAKE_SHELL_INTERRUPT_PARENT")) {
    // The record is already written, so the test can see the start that interrupted its parent.
    kill(getppid(), SIGINT);
    return 130;
  }
  // sleep returns the seconds left when a signal wakes it early, so the loop waits out the whole
  // time.
  for (unsigned left = pageout::test_tools::RequestedSleepSeconds(); left > 0;) left = sleep(left);
  return pageout::test_tools::RequestedExitCode(first_start);
}
