#include "services/interpreter.h"

#include <algorithm>

#include "services/code_page.h"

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
    return FindFirstOf(os, name, " \t&|<>^()\"%") != std::string_view::npos;
  }
  return !std::all_of(name.begin(), name.end(), IsPosixSafe);
}

std::string QuoteName(platform::Os& os, std::string_view name) {
  if (InterpreterOf(os).windows) {
    // One argument for the converter's parser of its command line: backslashes stay as they are
    // unless a quote follows them, the closing one included; then they are doubled and a quote
    // of the name becomes \". The interpreter expands %NAME% even between quotes, and a quote of
    // the name would end its quoted stretch early: a name with either is written with every
    // special character escaped by ^ instead, so that the text has no quoted stretch at all, and a
    // ^ right after each % (escaping the character that follows) keeps it from starting the name
    // of a variable.
    const bool carets = name.find_first_of("\"%") != std::string_view::npos;
    std::string quoted;
    bool after_percent = false;
    const auto put = [&](std::string_view character) {
      const bool special = character.size() == 1 &&
                           std::string_view("^&|<>()\"").find(character[0]) != std::string_view::npos;
      if (carets && (after_percent || special)) quoted += '^';
      quoted += character;
      after_percent = character == "%";
    };
    put("\"");
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < name.size();) {
      // A double-byte character of the ANSI code page goes through whole: its trail byte may have
      // the value of a backslash (0x5C) or of a special character, but it is neither. Counted as a
      // backslash it would be doubled before the closing quote, and a ^ put between the two bytes
      // would break the character: either way the name would no longer be the file's.
      const bool pair = os.IsLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size();
      const std::string_view character = name.substr(i, pair ? 2 : 1);
      i += character.size();
      if (character == "\"") {
        for (std::size_t k = 0; k <= backslashes; ++k) put("\\");
      }
      backslashes = character == "\\" ? backslashes + 1 : 0;
      put(character);
    }
    for (std::size_t k = 0; k < backslashes; ++k) put("\\");
    put("\"");
    return quoted;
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
