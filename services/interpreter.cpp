#include "services/interpreter.h"

#include <algorithm>

namespace pageout::services {
namespace {

// The viewer command: on Win32 the interpreter opens the bare name with the application the system
// associates with PDF files; elsewhere the desktop's opener is named.
constexpr Interpreter kWindows = {true, "/c", "\\/", ".\\", "OT.PDF"};
constexpr Interpreter kLinux = {false, "-c", "/", "./", "xdg-open OT.PDF"};
constexpr Interpreter kMac = {false, "-c", "/", "./", "open OT.PDF"};

bool IsPosixSafe(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_./+,:@%=-").find(c) != std::string_view::npos;
}

}  // namespace

const Interpreter& InterpreterOf(platform::SystemKind system) {
  switch (system) {
    case platform::SystemKind::kWindows:
      return kWindows;
    case platform::SystemKind::kMac:
      return kMac;
    case platform::SystemKind::kLinux:
      break;
  }
  return kLinux;
}

const Interpreter& InterpreterOf(platform::Os& os) { return InterpreterOf(os.system_kind()); }

bool NeedsQuoting(platform::Os& os, std::string_view name) {
  if (InterpreterOf(os).windows) {
    return name.find_first_of(" \t&|<>^()\"%") != std::string_view::npos;
  }
  return !std::all_of(name.begin(), name.end(), IsPosixSafe);
}

std::string QuoteName(platform::Os& os, std::string_view name) {
  if (InterpreterOf(os).windows) {
    // One argument for the converter's parser of its command line: backslashes stay as they are
    // unless a quote follows them, the closing one included; then they are doubled and a quote
    // of the name becomes \".
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : name) {
      if (c == '"') quoted.append(backslashes + 1, '\\');
      backslashes = c == '\\' ? backslashes + 1 : 0;
      quoted += c;
    }
    quoted.append(backslashes, '\\');
    quoted += '"';
    if (name.find_first_of("\"%") == std::string_view::npos) return quoted;
    // The interpreter expands %NAME% even between quotes, and a quote of the name would end its
    // quoted stretch early. Written with every special character escaped by ^ instead, the text
    // has no quoted stretch at all; a ^ right after each % (escaping the character that follows)
    // keeps it from starting the name of a variable.
    std::string escaped;
    bool after_percent = false;
    for (char c : quoted) {
      if (after_percent || std::string_view("^&|<>()\"").find(c) != std::string_view::npos) {
        escaped += '^';
      }
      escaped += c;
      after_percent = c == '%';
    }
    return escaped;
  }
  std::string quoted = "'";
  for (char c : name) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace pageout::services
