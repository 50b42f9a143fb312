// The command interpreter of each kind of system: how it is started, how a name is quoted for it,
// and the command that has it open OT.PDF.
#pragma once

#include <string>
#include <string_view>

#include "platform/os.h"

namespace pageout::services {

struct Interpreter {
  bool windows;                        // cmd.exe and its relatives, else a POSIX shell
  std::string_view switch_text;        // "/c" or "-c", before the command
  std::string_view separators;         // the characters that end a directory in a name
  std::string_view current_directory;  // the prefix that makes a bare name mean the current one
  std::string_view viewer_command;     // opens OT.PDF with the application for PDF files
};

const Interpreter& InterpreterOf(platform::SystemKind system);
// The interpreter of the system os runs on.
const Interpreter& InterpreterOf(platform::Os& os);

// Whether the interpreter of the system os runs on would split or reinterpret name: on Win32 a
// blank, tab or one of & | < > ^ ( ) " %; on POSIX any character outside A-Z a-z 0-9 _ . / + , :
// @ % = -. A double-byte character of the ANSI code page counts as one character, whatever its
// trail byte is.
bool NeedsQuoting(platform::Os& os, std::string_view name);

// name as one argument for the interpreter of the system os runs on and the program it starts. On
// Win32 in double quotes, with backslashes before a quote doubled and a quote inside written as \";
// a name with a " or a % has every quote and special character escaped with ^ in addition, and a ^
// right after each %, so that the interpreter neither expands a variable nor ends a quoted stretch
// inside it. The trail byte of a double-byte character is neither a backslash nor a special
// character, and nothing is put between it and its lead byte. On POSIX in single quotes (a ' inside
// written as '\'').
std::string QuoteName(platform::Os& os, std::string_view name);

}  // namespace pageout::services
