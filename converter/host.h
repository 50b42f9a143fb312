// What the converter needs from the operating system: its files, its standard channels, the paper
// settings and the clean-up of an interrupted run. The real host is in host_posix.cpp and
// host_win32.cpp; no OS type appears here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/paper.h"
#include "converter/pdf_writer.h"

namespace pageout::converter {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes: the count read, 0 at the end of the input, or -1 with the system's
  // reason in *reason.
  virtual std::int64_t Read(char* data, std::size_t size, std::string* reason) = 0;
};

// Where the document goes. A named file is written beside its place under a temporary name and
// only Commit puts it in place; destroyed without a Commit (a failure), or when the program is
// interrupted, the temporary file is removed and an earlier file of that name stays as it was.
class OutputFile : public ByteSink {
 public:
  // The document is complete: puts it in place. False, with the system's reason in *reason, when
  // that fails; nothing of the document remains then.
  virtual bool Commit(std::string* reason) = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // Opens the named file for reading, or standard input for an empty name. *size receives the
  // size of a regular file and stays nullopt for anything else. nullptr, with the system's reason
  // in *reason, on failure; a folder is such a failure.
  virtual std::unique_ptr<ByteSource> OpenInput(const std::string& name,
                                                std::optional<std::uint64_t>* size,
                                                std::string* reason) = 0;
  // The output for the named file (see OutputFile), or standard output for an empty name; bytes
  // go out unchanged on every platform. A name that is a device rather than a file (/dev/null,
  // NUL) is written directly. nullptr with *reason on failure.
  virtual std::unique_ptr<OutputFile> OpenOutput(const std::string& name, std::string* reason) = 0;
  // Text for the user on standard output (the usage and version texts).
  virtual void WriteOutput(std::string_view text) = 0;
  virtual void WriteError(std::string_view text) = 0;
  virtual bool InputIsTerminal() = 0;
  virtual bool OutputIsTerminal() = 0;
  virtual bool ErrorIsTerminal() = 0;
  // The keys that end the input typed at the terminal, at the start of a line: "Ctrl+D".
  virtual std::string_view EndOfInputKeys() = 0;
  // The places where this system sets its default paper, in the order they are asked.
  virtual std::vector<PaperSetting> PaperSettings() = 0;
  // Whether the two names lead to one existing file (through links, other spellings, ...).
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // The length of the line that standard error shows unfinished (the progress line), 0 for none:
  // an interruption blanks it out before the program ends, leaving the cursor at its start.
  virtual void SetOpenErrorLine(std::size_t length) = 0;
};

// The host of the running process. From its creation on, an interruption (SIGINT, SIGTERM, SIGHUP
// or SIGPIPE on POSIX; Ctrl+C, Ctrl+Break or the console closing on Windows) removes the
// temporary file of the output and the open error line, then ends the process as the event would
// have without it: on POSIX by the signal itself, on Windows with STATUS_CONTROL_C_EXIT.
std::unique_ptr<Host> MakeSystemHost();

// The program's arguments after its name, as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace pageout::converter
