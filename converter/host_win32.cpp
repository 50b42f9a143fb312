#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>

#include "converter/host.h"

namespace pageout::converter {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Utf8(const wchar_t* wide) {
  int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(length - 1));
  return utf8;
}

// The system's text for an error code, without the line end FormatMessage puts after it.
std::string Reason(DWORD error) {
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 && text != nullptr ? std::string(text, length)
                                                     : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}

class HandleSource final : public ByteSource {
 public:
  HandleSource(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  ~HandleSource() override {
    if (owned_) CloseHandle(handle_);
  }
  HandleSource(const HandleSource&) = delete;
  HandleSource& operator=(const HandleSource&) = delete;

  std::int64_t Read(char* data, std::size_t size, std::string* reason) override {
    DWORD count = 0;
    if (ReadFile(handle_, data, static_cast<DWORD>(size), &count, nullptr)) return count;
    DWORD error = GetLastError();
    // The writing end of a pipe closing is how a pipe reports its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    *reason = Reason(error);
    return -1;
  }

 private:
  HANDLE handle_;
  bool owned_;
};

bool WriteAllTo(HANDLE handle, const char* data, std::size_t size, std::string* reason) {
  // WriteFile on the handle passes the bytes through untouched, where the C run-time's text mode
  // would turn every LF into CR LF and corrupt the document.
  while (size > 0) {
    DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD count = 0;
    if (!WriteFile(handle, data, piece, &count, nullptr)) {
      *reason = Reason(GetLastError());
      return false;
    }
    data += count;
    size -= count;
  }
  return true;
}

// The console control handler runs on a thread of its own, while the main thread may be writing
// the temporary file, closing it or renaming it: the lock keeps the handler out of the middle of
// those steps, and a file still open is removed through its handle, which is sound whatever the
// main thread does with it meanwhile.
CRITICAL_SECTION g_output_lock;
HANDLE g_temporary_handle = INVALID_HANDLE_VALUE;  // the open temporary file
std::wstring g_temporary_name;                     // its name; empty when there is none
std::atomic<std::size_t> g_open_line{0};           // the unfinished line on standard error

// Marks the open temporary file for deletion when its last handle closes, which is at the latest
// when the process ends. Call with the lock held.
void DiscardTemporary() {
  bool marked = false;
  if (g_temporary_handle != INVALID_HANDLE_VALUE) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    marked = SetFileInformationByHandle(g_temporary_handle, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
  }
  // The file is opened with FILE_SHARE_DELETE, so removing it by name works as well while it is
  // open.
  if (!marked && !g_temporary_name.empty()) DeleteFileW(g_temporary_name.c_str());
}

void WriteAll(DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  std::string ignored;
  WriteAllTo(handle, text.data(), text.size(), &ignored);
}

BOOL WINAPI OnControlEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  // The lock stays taken: the main thread must not rename the file, nor write to standard error,
  // after this point.
  EnterCriticalSection(&g_output_lock);
  DiscardTemporary();
  if (std::size_t length = g_open_line.load(); length > 0) {
    WriteAll(STD_ERROR_HANDLE, "\r" + std::string(length, ' ') + "\r");
  }
  // Closing the marked file here removes it before the process ends. Left to the end of the
  // process, the removal can come after the parent has seen the process end (Wine's server closes
  // a dead process's handles when it gets round to it), and the parent finds the file still
  // there. A write of the main thread that fails on the closed handle cannot report it: standard
  // error waits for the lock.
  if (g_temporary_handle != INVALID_HANDLE_VALUE) CloseHandle(g_temporary_handle);
  // As the system's own handler ends a program on Ctrl+C. TerminateProcess rather than
  // ExitProcess: the main thread may hold any lock of the run-time, which the run-time's exit
  // would wait for.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

class Locked {
 public:
  Locked() { EnterCriticalSection(&g_output_lock); }
  ~Locked() { LeaveCriticalSection(&g_output_lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Standard output, or a device named by -o: written directly.
class DirectOutput final : public OutputFile {
 public:
  DirectOutput(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  ~DirectOutput() override {
    if (owned_) CloseHandle(handle_);
  }
  DirectOutput(const DirectOutput&) = delete;
  DirectOutput& operator=(const DirectOutput&) = delete;

  bool Write(const char* data, std::size_t size, std::string* reason) override {
    return WriteAllTo(handle_, data, size, reason);
  }
  bool Commit(std::string*) override { return true; }

 private:
  HANDLE handle_;
  bool owned_;
};

// A named file: written as a temporary file in the same folder, which a rename puts in its place.
class ReplacingOutput final : public OutputFile {
 public:
  ReplacingOutput(HANDLE handle, std::wstring target)
      : handle_(handle), target_(std::move(target)) {}
  ~ReplacingOutput() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    Locked locked;
    DiscardTemporary();
    CloseHandle(handle_);
    g_temporary_handle = INVALID_HANDLE_VALUE;
    g_temporary_name.clear();
  }
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;

  bool Write(const char* data, std::size_t size, std::string* reason) override {
    return WriteAllTo(handle_, data, size, reason);
  }

  bool Commit(std::string* reason) override {
    Locked locked;
    bool done = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    g_temporary_handle = INVALID_HANDLE_VALUE;
    if (done) {
      done = MoveFileExW(g_temporary_name.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    if (!done) {
      *reason = Reason(GetLastError());
      DeleteFileW(g_temporary_name.c_str());
    }
    g_temporary_name.clear();
    return done;
  }

 private:
  HANDLE handle_;
  std::wstring target_;
};

std::unique_ptr<OutputFile> OpenNamedOutput(const std::string& name, std::string* reason) {
  const std::wstring target = Wide(name);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *reason = Reason(ERROR_DIRECTORY);
    return nullptr;
  }
  // A read-only file stays protected, as it was when the document was written into it.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    *reason = Reason(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // A device (NUL, a serial port) is no file to replace: it is written directly.
  HANDLE existing = CreateFileW(target.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    const bool device = GetFileType(existing) != FILE_TYPE_DISK;
    CloseHandle(existing);
    if (device) {
      HANDLE handle = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        *reason = Reason(GetLastError());
        return nullptr;
      }
      return std::make_unique<DirectOutput>(handle, true);
    }
  }

  // The temporary file sits beside the target, so that the rename stays within one volume.
  const std::size_t separator = target.find_last_of(L"/\\:");
  const bool bare = separator == std::wstring::npos;
  const std::wstring folder = bare ? L"" : target.substr(0, separator + 1);
  const std::wstring base = bare ? target : target.substr(separator + 1);
  Locked locked;
  if (!g_temporary_name.empty()) {  // one output at a time
    *reason = Reason(ERROR_BUSY);
    return nullptr;
  }
  static DWORD counter = GetTickCount();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring temporary = folder + base + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                             std::to_wstring(++counter) + L".tmp";
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      g_temporary_handle = handle;
      g_temporary_name = std::move(temporary);
      return std::make_unique<ReplacingOutput>(handle, target);
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      *reason = Reason(error);
      return nullptr;
    }
  }
  *reason = Reason(ERROR_FILE_EXISTS);
  return nullptr;
}

bool IsConsole(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console; the NUL device, which the run-time's _isatty
  // takes for a terminal, fails it.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

class Win32Host final : public Host {
 public:
  Win32Host() {
    InitializeCriticalSection(&g_output_lock);
    SetConsoleCtrlHandler(OnControlEvent, TRUE);
  }

  std::unique_ptr<ByteSource> OpenInput(const std::string& name,
                                        std::optional<std::uint64_t>* size,
                                        std::string* reason) override {
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    if (!name.empty()) {
      handle = CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        *reason = Reason(GetLastError());
        return nullptr;
      }
    } else if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      *reason = Reason(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    LARGE_INTEGER file_size{};
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &file_size)) {
      *size = static_cast<std::uint64_t>(file_size.QuadPart);
    }
    return std::make_unique<HandleSource>(handle, !name.empty());
  }

  std::unique_ptr<OutputFile> OpenOutput(const std::string& name, std::string* reason) override {
    if (!name.empty()) return OpenNamedOutput(name, reason);
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      *reason = Reason(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    return std::make_unique<DirectOutput>(handle, false);
  }

  void WriteOutput(std::string_view text) override { WriteAll(STD_OUTPUT_HANDLE, text); }
  // Under the lock, so that nothing follows the control handler's last word.
  void WriteError(std::string_view text) override {
    Locked locked;
    WriteAll(STD_ERROR_HANDLE, text);
  }
  bool InputIsTerminal() override { return IsConsole(STD_INPUT_HANDLE); }
  bool OutputIsTerminal() override { return IsConsole(STD_OUTPUT_HANDLE); }
  bool ErrorIsTerminal() override { return IsConsole(STD_ERROR_HANDLE); }
  // The console ends a read at a Ctrl+Z that begins a line, once Enter sends the line.
  std::string_view EndOfInputKeys() override { return "Ctrl+Z then Enter"; }
  std::vector<PaperSetting> PaperSettings() override { return SystemPaperSettings(); }
  void SetOpenErrorLine(std::size_t length) override { g_open_line.store(length); }

  // A file is known by its volume's serial number and its index on that volume.
  bool SameFile(const std::string& a, const std::string& b) override {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return Identify(a, &first) && Identify(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
  }

 private:
  static bool Identify(const std::string& name, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE handle = CreateFileW(Wide(name).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return ok;
  }
};

}  // namespace

std::unique_ptr<Host> MakeSystemHost() { return std::make_unique<Win32Host>(); }

// The run-time's argv holds the arguments in the ANSI code page, which loses every character
// outside it; the wide command line keeps file names whole.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  }
  for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace pageout::converter
