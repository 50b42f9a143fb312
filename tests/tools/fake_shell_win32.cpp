// A fake command interpreter: logs the command line it receives, exactly, and, when asked, one line
// of its standard input. See fake_shell_log.h.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "tests/tools/fake_shell_log.h"

namespace {

// Reads one byte per call so that only one line of the inherited input is consumed. A failed read
// or one that returns no byte (end of input) ends the line early, perhaps empty or without its LF.
std::string ReadOneLine() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string line;
  char byte = 0;
  DWORD got = 0;
  while (ReadFile(input, &byte, 1, &got, nullptr) != 0 && got == 1) {
    line += byte;
    if (byte == '\n') break;
  }
  return line;
}

}  // namespace

int main() {
  using pageout::test_tools::AppendField;
  std::string record = "call\n";
  char program[MAX_PATH + 1] = {};
  // The returned length excludes the NUL; a length equal to the buffer size means the name was
  // cut, so the program field is written only for shorter lengths.
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length > 0 && length < sizeof program) AppendField(record, "program", program);
  // GetCommandLineA gives the line unsplit, so the log keeps its quoting and spacing exactly.
  AppendField(record, "cmdline", GetCommandLineA());
  if (pageout::test_tools::LineReadRequested()) AppendField(record, "stdin", ReadOneLine());
  record += "end\n";

  bool first_start = true;
  if (const char* path = std::getenv("PAGEOUT_FAKE_SHELL_LOG")) {
    // OPEN_ALWAYS creates a missing log; FILE_APPEND_DATA sends each write to the end; the share
    // modes let other starts and the test open the file meanwhile.
    const HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return 125;
    // A size of zero before this write marks the first start, which picks n rather than m.
    first_start = GetFileSize(log, nullptr) == 0;
    DWORD put = 0;
    const BOOL ok = WriteFile(log, record.data(), static_cast<DWORD>(record.size()), &put, nullptr);
    CloseHandle(log);
    if (!ok || put != record.size()) return 125;
  }
  // Sleep takes milliseconds; with no variable set this is Sleep(0), which returns at once.
  Sleep(pageout::test_tools::RequestedSleepSeconds() * 1000u);
  return pageout::test_tools::RequestedExitCode(first_start);
}
