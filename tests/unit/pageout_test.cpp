// Whole runs of the front end through the fake platform: the exact console bytes and the exact
// command lines the interpreter receives.
#include "frontend/pageout.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/console.h"
#include "tests/unit/fake_os.h"

namespace pageout::frontend {
namespace {

using platform::FileKind;
using platform::SystemKind;
using testing::ExitCalled;
using testing::FakeOs;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// 74 equals signs and a CRLF; the banner uses this rule line twice.
const std::string kRuleLine = std::string(74, '=') + "\r\n";
// Standard output gets these exact bytes once at the start of every run, before any prompt and
// before a command-line name is used.
const std::string kBanner =
    "  \r\n"
    "\r\n"
    "\r\n" +
    kRuleLine +
    " EXECUTE THE\" PROGRAM BY TYPING -  PAGEOUT 'FILENAME' - THE DEFAULTS ARE: \r\n"
    "       1: PDF FILE CREATION FOR VIEWING & PRINTING TO ANY PRINTER\r\n"
    "       2: LANDSCAPE WITH A MAXIMUM OF 132 COLUMNS\r\n" +
    kRuleLine +
    "\r\n"
    "\r\n"
    "\r\n";
// No line end follows, so the reply is typed on the same line.
const std::string kPrompt = " Name of file to be printed: ";
// Written after a rejected name, just before the prompt appears again.
const std::string kError = "  \r\n ERROR ON FILENAME INPUT!  TRY AGAIN.\r\n  \r\n";
// Shown once per run, after the name is accepted and before the first question; later cycles of
// the questions do not repeat it.
const std::string kLegend =
    "  \r\n      <Enter> for yes\r\n      <N> for no\r\n      <Q> to quit\r\n  \r\n";
const std::string kLandscapeQ = " Landscape, 132 columns maximum? ";
const std::string kPortrait132Q = " Portrait, 132 columns maximum? ";
const std::string kPortrait80Q = " Portrait, 80 columns maximum? ";
// Written when a reply quits; no child is started after it.
const std::string kFarewell = "  \r\n EXITING PROGRAM\r\n  \r\n";

const std::string kInterpreter = "C:\\Windows\\system32\\cmd.exe";
// Converter command prefixes, trailing blanks included; the file name is appended to them
// directly. The 80-column choice adds no options at all.
const std::string kLandscape = "TEXT2PDF.EXE -c160 -L -s8 -v7      ";
const std::string kPortrait132 = "TEXT2PDF.EXE -l92 -c132 -s6 -v8  ";
const std::string kPortrait80 = "TEXT2PDF.EXE ";

class PageoutTest : public ::testing::Test {
 protected:
  // On Win32 the interpreter is found through COMSPEC and must exist as a file; on POSIX only
  // /bin/sh is registered. An empty console input means any read reaches end of input unless a
  // test sets its own input.
  explicit PageoutTest(SystemKind host = SystemKind::kWindows) : os(host) {
    if (host == SystemKind::kWindows) {
      os.environment["COMSPEC"] = kInterpreter;
      os.AddFile(kInterpreter);
      os.AddFile("C:\\work\\report.txt");
    } else {
      os.AddFile("/bin/sh");
      os.AddFile("/work/report.txt");
    }
    os.SetInput(FileKind::kConsole, "");
  }
  // Runs the front end with argument 1 when given; returns the exit status.
  int Run(std::optional<std::string> argument = std::nullopt) {
    std::vector<std::string> arguments{"pageout"};
    if (argument) arguments.push_back(*argument);
    return RunWith(arguments);
  }
  // The status of the normal stop, or that of a diagnostic that ended the process. Each run has
  // console channels of its own, as each process has.
  int RunWith(const std::vector<std::string>& arguments) {
    // Cleared so that the check below only sees an Exit from this run. Exit throws, so a value set
    // here with a normal return means the front end caught that throw itself.
    os.exit_status.reset();
    services::Console console(os, diagnostics::FreeStore(), diagnostics::FreeStore());
    try {
      const int status = Pageout(os, console, arguments);
      EXPECT_FALSE(os.exit_status.has_value()) << "the front end ended the process itself";
      return status;
    } catch (const ExitCalled& exit) {
      return exit.status;
    }
  }
  // The command lines the interpreter received, in order.
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    for (const auto& start : os.starts) lines.push_back(start.command_line);
    return lines;
  }
  std::vector<std::string> Ran(const std::string& converter_command) const {
    // A successful run makes two starts: the converter command, then the interpreter asked to open
    // the PDF it wrote.
    return {kInterpreter + " /c " + converter_command, kInterpreter + " /c OT.PDF"};
  }

  FakeOs os;
};

TEST_F(PageoutTest, CommandLineRunWritesTheBannerAndRunsLandscape132) {
  EXPECT_EQ(Run("report.txt"), 0);
  EXPECT_EQ(os.Output(), kBanner);
  EXPECT_EQ(Commands(), Ran(kLandscape + "report.txt > OT.PDF"));
  EXPECT_TRUE(os.input().requests.empty());
  // Both attribute queries belong to the interpreter, so a name given on the command line is never
  // checked for existence.
  EXPECT_TRUE(os.attribute_queries.size() == 2);  // the interpreter twice, no existence test
  EXPECT_EQ(os.standard_error, "");
  // Every record went out in its own write call: one list line and ten records.
  EXPECT_EQ(os.writes[FakeOs::kStdOutput].size(), 11u);
}

TEST_F(PageoutTest, CommandLineArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::string converter_command;
  };
  const std::string a80(80, 'a');
  // A missing file is still used, only the first argument counts, an argument is cut to 80
  // characters, a leading blank is kept, and a name with a blank is quoted.
  const Case cases[] = {
      {{"pageout", "missing.txt"}, kLandscape + "missing.txt > OT.PDF"},
      {{"pageout", "one.txt", "two.txt"}, kLandscape + "one.txt > OT.PDF"},
      {{"pageout", a80}, kLandscape + a80 + " > OT.PDF"},
      {{"pageout", a80 + "bbbb"}, kLandscape + a80 + " > OT.PDF"},
      {{"pageout", " lead.txt"}, kLandscape + " lead.txt > OT.PDF"},
      {{"pageout", "my file.txt"}, kLandscape + "\"my file.txt\" > OT.PDF"},
      // 32768 characters or more are still an argument.
      {{"pageout", std::string(32768, 'x')}, kLandscape + std::string(80, 'x') + " > OT.PDF"},
      {{"pageout", std::string(65536, 'y')}, kLandscape + std::string(80, 'y') + " > OT.PDF"},
  };
  for (const Case& c : cases) {
    os.starts.clear();
    EXPECT_EQ(RunWith(c.arguments), 0);
    EXPECT_EQ(Commands(), Ran(c.converter_command)) << c.arguments[1].size();
  }
}

TEST_F(PageoutTest, NoArgumentOrABlankOneAsksForTheName) {
  for (const std::optional<std::string>& argument :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("     ")}) {
    os.writes.clear();
    os.standard_error.clear();
    // An empty disk input hits end of file at the first prompt, which ends the run with severe
    // error 24 and starts nothing.
    os.SetInput(FileKind::kDisk, "");
    EXPECT_EQ(Run(argument), 24);
    EXPECT_EQ(os.Output(), kBanner + kPrompt);
    EXPECT_THAT(os.standard_error,
                StartsWith("apperr: severe (24): end-of-file during read, unit -4, file CONIN$"
                           "\r\r\n"));
    EXPECT_TRUE(os.starts.empty());
  }
}

TEST_F(PageoutTest, TheWorkedExampleByteForByte) {
  // The first name is rejected, so the error and the prompt appear again; the second is accepted.
  // Then "n" declines landscape (followed by the blank line) and the empty reply accepts portrait
  // 132.
  os.SetInput(FileKind::kConsole, "missing.txt\r\nreport.txt\r\nn\r\n\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(os.Output(), kBanner + kPrompt + kError + kPrompt + kLegend + kLandscapeQ + "  \r\n" +
                             kPortrait132Q);
  EXPECT_EQ(Commands(), Ran(kPortrait132 + "report.txt > OT.PDF"));
  EXPECT_EQ(os.standard_error, "");
}

TEST_F(PageoutTest, EveryClassOfAnswer) {
  struct Case {
    std::string reply;
    std::string chosen;  // the converter command, or "" for a quit
  };
  // Only a first character of N or Q changes the outcome, in either case. An empty reply, a digit,
  // Ctrl+Z, a tab, or a blank in front of "n" all count as yes.
  const Case cases[] = {
      {"", kLandscape},   {"Y", kLandscape}, {"y", kLandscape}, {"yes", kLandscape},
      {"1", kLandscape},  {" n", kLandscape}, {"\x1a", kLandscape}, {"\t", kLandscape},
      {"Q", ""},          {"q", ""},          {"Quit", ""},
  };
  for (const Case& c : cases) {
    os.starts.clear();
    os.writes.clear();
    os.SetInput(FileKind::kPipe, "report.txt\n" + c.reply + "\n");
    EXPECT_EQ(Run(), 0);
    if (c.chosen.empty()) {
      EXPECT_TRUE(os.starts.empty()) << "'" << c.reply << "'";
      EXPECT_EQ(os.Output(), kBanner + kPrompt + kLegend + kLandscapeQ + kFarewell);
    } else {
      EXPECT_EQ(Commands(), Ran(c.chosen + "report.txt > OT.PDF")) << "'" << c.reply << "'";
    }
  }
  // Each form of no at the landscape question leads to the portrait 132 question, which "y"
  // accepts.
  for (const char* no : {"N", "n", "No", "no"}) {
    os.starts.clear();
    os.SetInput(FileKind::kPipe, "report.txt\n" + std::string(no) + "\ny\n");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Commands(), Ran(kPortrait132 + "report.txt > OT.PDF")) << no;
  }
}

TEST_F(PageoutTest, ThreeNoAnswersBringBackTheFirstQuestionWithoutTheLegend) {
  // The legend is not repeated when the questions come round again, and the final yes selects the
  // 80-column command with no options.
  os.SetInput(FileKind::kDisk, "report.txt\nn\nn\nn\nn\nN\nyes\n");
  EXPECT_EQ(Run(), 0);
  const std::string cycle = kLandscapeQ + "  \r\n" + kPortrait132Q + kPortrait80Q;
  EXPECT_EQ(os.Output(), kBanner + kPrompt + kLegend + cycle + cycle);
  EXPECT_EQ(Commands(), Ran(kPortrait80 + "report.txt > OT.PDF"));
}

TEST_F(PageoutTest, QuitAtEachQuestion) {
  // Each reply quits at a later question. "Q" and "quit" count like "q", and the output ends with
  // the farewell after the last question shown.
  const std::string replies[] = {"q\n", "n\nQ\n", "n\nn\nquit\n"};
  const std::string shown[] = {kLandscapeQ, kLandscapeQ + "  \r\n" + kPortrait132Q,
                               kLandscapeQ + "  \r\n" + kPortrait132Q + kPortrait80Q};
  for (int i = 0; i < 3; ++i) {
    os.writes.clear();
    os.SetInput(FileKind::kConsole, "report.txt\r\n" + replies[i]);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(os.Output(), kBanner + kPrompt + kLegend + shown[i] + kFarewell) << i;
    EXPECT_TRUE(os.starts.empty());
  }
}

TEST_F(PageoutTest, RejectedNamesAreAskedAgain) {
  os.AddDirectory("C:\\work\\docs");
  os.AddFile("C:\\work\\a.txt");  // a pattern is not expanded, whatever it would match
  // Empty and all-blank names, a missing file, a directory, and wildcard patterns each get the
  // error and a new prompt. The second name, report.txt, is then accepted.
  for (const char* rejected : {"", "   ", "missing.txt", "docs", "*.txt", "rep?rt.txt"}) {
    os.writes.clear();
    os.starts.clear();
    os.SetInput(FileKind::kConsole, std::string(rejected) + "\r\nreport.txt\r\n\r\n");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(os.Output(), kBanner + kPrompt + kError + kPrompt + kLegend + kLandscapeQ)
        << "'" << rejected << "'";
    EXPECT_EQ(Commands(), Ran(kLandscape + "report.txt > OT.PDF"));
  }
}

TEST_F(PageoutTest, TypedNamesKeepTheirLeadingBlanksAndLoseTheirTrailingOnes) {
  struct Case {
    std::string typed;
    std::string in_command;
  };
  os.AddFile("C:\\work\\my file.txt");
  // Trailing blanks are dropped and leading ones kept. Device names count as existing. A name with
  // an inner blank is quoted, with its leading blank left outside the quotes.
  const Case cases[] = {
      {"report.txt   ", "report.txt"},
      {"  report.txt", "  report.txt"},
      {"NUL", "NUL"},
      {"con.txt", "con.txt"},
      {"my file.txt", "\"my file.txt\""},
      {" my file.txt ", " \"my file.txt\""},
  };
  for (const Case& c : cases) {
    os.starts.clear();
    os.SetInput(FileKind::kConsole, c.typed + "\r\nno\r\nyes\r\n");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Commands(), Ran(kPortrait132 + c.in_command + " > OT.PDF")) << c.typed;
  }
}

TEST_F(PageoutTest, AReplyLongerThanTheFieldCountsByItsFirstCharacter) {
  // The reply of 100 n's counts as a no to landscape; the empty line that follows accepts portrait
  // 132.
  os.SetInput(FileKind::kConsole, "report.txt\r\n" + std::string(100, 'n') + "\r\n\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Commands(), Ran(kPortrait132 + "report.txt > OT.PDF"));
}

TEST_F(PageoutTest, EndOfInputAtAnAnswerPrompt) {
  // The pipe ends right after the "n", so reading the reply to the portrait 132 question fails
  // with end of file, status 24.
  os.SetInput(FileKind::kPipe, "report.txt\nn\n");
  EXPECT_EQ(Run(), 24);
  EXPECT_EQ(os.Output(), kBanner + kPrompt + kLegend + kLandscapeQ + "  \r\n" + kPortrait132Q);
  EXPECT_THAT(os.standard_error,
              StartsWith("apperr: severe (24): end-of-file during read, unit -4, file CONIN$"
                         "\r\r\n"));
}

TEST_F(PageoutTest, TheInterpreterFindsStandardInputRightAfterTheLastLineRead) {
  // 17 is 12 bytes for "report.txt\r\n", 3 for "n\r\n" and 2 for the empty reply. The child
  // therefore starts reading at "for the child".
  os.SetInput(FileKind::kDisk, "report.txt\r\nn\r\n\r\nfor the child\r\n");
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(os.starts.size(), 2u);
  EXPECT_EQ(os.starts[0].input_position, 17u);
}

TEST_F(PageoutTest, AClosedOutputEndsTheRunWith38) {
  // Every write fails, so the first banner write ends the run with severe error 38 on CONOUT$
  // before any child starts.
  os.write_error = 232;
  EXPECT_EQ(Run("report.txt"), 38);
  EXPECT_THAT(os.standard_error,
              ::testing::HasSubstr("apperr: severe (38): error during write, unit -1, file "
                                   "CONOUT$\r\r\n"));
  EXPECT_TRUE(os.starts.empty());
}

// The viewer opens only what a converter command that succeeded made; otherwise the run ends with
// the interpreter's exit code, or 127 when no interpreter could be started, and adds no text of its
// own to what the interpreter and the converter said.
TEST_F(PageoutTest, AFailedConverterCommandEndsTheRunWithItsStatusAndNoViewer) {
  struct Case {
    const char* what;
    // Results are handed out in start order. Only a converter exit code of 0 leads to the viewer
    // start.
    std::vector<platform::ChildResult> children;  // the converter's start, then the viewer's
    int status;
    std::size_t starts;
  };
  const Case cases[] = {
      {"converted, viewer failed", {{true, 0, 0}, {true, 1, 0}}, 0, 2},
      {"converter failed", {{true, 9009, 0}}, 9009, 1},
      {"converter failed with 1", {{true, 1, 0}}, 1, 1},
      {"interpreter ended with -1", {{true, -1, 0}}, -1, 1},
      {"interpreter not startable", {{false, -1, platform::err::kBadExeFormat}}, 127, 1},
  };
  for (const Case& c : cases) {
    os.starts.clear();
    os.writes.clear();
    // The queued results are used before child_results, one for each start, in order.
    os.next_child_results.assign(c.children.begin(), c.children.end());
    EXPECT_EQ(Run("report.txt"), c.status) << c.what;
    EXPECT_EQ(os.starts.size(), c.starts) << c.what;
    EXPECT_EQ(Commands().front(), Ran(kLandscape + "report.txt > OT.PDF").front()) << c.what;
    EXPECT_EQ(os.Output(), kBanner) << c.what;
    EXPECT_EQ(os.standard_error, "") << c.what;
  }
}

TEST_F(PageoutTest, NoInterpreterAtAllEndsTheRunWith127) {
  os.environment.clear();  // no COMSPEC, and no PATH to find cmd.exe along
  os.SetInput(FileKind::kPipe, "report.txt\n\n");
  EXPECT_EQ(Run(), 127);
  EXPECT_TRUE(os.starts.empty());
  // Output stops after the first question; the run ends with 127 and writes nothing to standard
  // error.
  EXPECT_EQ(os.Output(), kBanner + kPrompt + kLegend + kLandscapeQ);
  EXPECT_EQ(os.standard_error, "");
}

class PosixPageoutTest : public PageoutTest {
 protected:
  // The POSIX host has no COMSPEC and only /bin/sh as an interpreter, so every command goes
  // through "/bin/sh -c".
  PosixPageoutTest() : PageoutTest(SystemKind::kLinux) {}
};

TEST_F(PosixPageoutTest, TheShellRunsTheSameConverterCommandAndTheDesktopOpener) {
  os.AddFile("/work/it's here.txt");
  // Three empty-free replies (n, n, empty) select the 80-column command. The apostrophe is quoted
  // for the shell as 'it'\''s here.txt', and Linux opens the PDF with xdg-open.
  os.SetInput(FileKind::kPipe, "it's here.txt\nn\nn\n\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(os.Output(), kBanner + kPrompt + kLegend + kLandscapeQ + "  \r\n" + kPortrait132Q +
                             kPortrait80Q);
  ASSERT_EQ(os.starts.size(), 2u);
  EXPECT_THAT(os.starts[0].args,
              ElementsAre("/bin/sh", "-c", "TEXT2PDF.EXE 'it'\\''s here.txt' > OT.PDF"));
  EXPECT_THAT(os.starts[1].args, ElementsAre("/bin/sh", "-c", "xdg-open OT.PDF"));
}

TEST_F(PosixPageoutTest, MacOpensWithOpen) {
  // Only the system kind changes; the Linux files set up by the constructor stay, and the viewer
  // command becomes "open".
  os.system_kind_ = SystemKind::kMac;
  EXPECT_EQ(Run("report.txt"), 0);
  ASSERT_EQ(os.starts.size(), 2u);
  EXPECT_THAT(os.starts[0].args,
              ElementsAre("/bin/sh", "-c", kLandscape + "report.txt > OT.PDF"));
  EXPECT_THAT(os.starts[1].args, ElementsAre("/bin/sh", "-c", "open OT.PDF"));
}

}  // namespace
}  // namespace pageout::frontend
