/*
 * Checks how the converter command is built from a page layout and a blank-padded file name, and
 * how names are quoted for each host's command interpreter. The Compose helpers run
 * ComposeConverterCommand on a prefilled buffer and return the command without its trailing
 * blanks, along with the width it reported. Each test can then compare whole command strings. For
 * Windows, quoting is also checked by reading the result back through the fuzz models of the
 * interpreter and of the run-time library's argument splitting. The last tests cover each system's
 * viewer command and how a one-character answer is classified.
 */
#include "frontend/compose.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/interpreter.h"
#include "tests/fuzz/interpreters.h"
#include "tests/unit/code_page_932.h"
#include "tests/unit/fake_os.h"

namespace pageout::frontend {
namespace {

using platform::SystemKind;
using services::InterpreterOf;
using services::NeedsQuoting;
using services::QuoteName;
using testing::FakeOs;

// The interpreter descriptions of two hosts, read by the viewer-command test near the end.
const services::Interpreter& kWindows = InterpreterOf(SystemKind::kWindows);
const services::Interpreter& kLinux = InterpreterOf(SystemKind::kLinux);

struct Composed {
  std::string command;  // as executed: up to the width, trailing blanks dropped
  std::size_t width;
};

// Puts the name into a field of kFileNameSize blanks, cut at the field's size, and composes into a
// buffer prefilled with '#', so any byte inside the reported width that the composer never wrote
// shows up in the command text.
Composed Compose(platform::Os& os, const Layout& layout, const std::string& name) {
  std::array<char, kFileNameSize> field;
  field.fill(' ');
  name.copy(field.data(), std::min(name.size(), field.size()));
  std::array<char, kCommandCapacity> command;
  command.fill('#');
  // The returned width is how many bytes of the buffer form the command; the tests expect
  // kCommandBufferSize unless the command itself is longer.
  const std::size_t width = ComposeConverterCommand(os, layout, field, command);
  std::string text(command.data(), width);
  const std::string blanks_after = text.substr(text.find_last_not_of(' ') + 1);
  EXPECT_EQ(blanks_after, std::string(blanks_after.size(), ' '));
  // Drops trailing blanks; when the text is all blanks, find_last_not_of gives npos, npos + 1
  // wraps to 0 and the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return {text, width};
}

// Same as above, on a fake operating system of the given host kind.
Composed Compose(SystemKind host, const Layout& layout, const std::string& name) {
  FakeOs os(host);
  return Compose(os, layout, name);
}

// With each of the three layouts the name starts right after the layout's options, at the same
// place on every host.
TEST(ComposeTest, PlainNamesLandInTheLayoutsNameField) {
  struct Case {
    const Layout* layout;
    std::string command;
  };
  const Case cases[] = {
      {&kLayouts[0], "TEXT2PDF.EXE -c160 -L -s8 -v7      report.txt > OT.PDF"},
      {&kLayouts[1], "TEXT2PDF.EXE -l92 -c132 -s6 -v8  report.txt > OT.PDF"},
      {&kLayouts[2], "TEXT2PDF.EXE report.txt > OT.PDF"},
  };
  for (SystemKind host : {SystemKind::kWindows, SystemKind::kLinux, SystemKind::kMac}) {
    for (const Case& c : cases) {
      const Composed composed = Compose(host, *c.layout, "report.txt");
      EXPECT_EQ(composed.command, c.command);
      // A command shorter than the buffer still reports the full buffer width, with its tail
      // padded with blanks.
      EXPECT_EQ(composed.width, kCommandBufferSize);
    }
  }
  // With an empty name the commands would be 44, 42 and 22 characters, and a one-character name
  // adds one; for the first layout that is a 35-character prefix, the name, then the 9 characters
  // of " > OT.PDF".
  EXPECT_EQ(Compose(SystemKind::kWindows, kLayouts[0], "r").command.size(), 44u + 1);
  EXPECT_EQ(Compose(SystemKind::kWindows, kLayouts[1], "r").command.size(), 42u + 1);
  EXPECT_EQ(Compose(SystemKind::kWindows, kLayouts[2], "r").command.size(), 22u + 1);
}

// The name fills the whole 80-character field: 35 characters of prefix, plus 80, plus 9, gives
// 124.
TEST(ComposeTest, AnEightyCharacterNameEndsAtPosition124) {
  const std::string name(80, 'N');
  for (SystemKind host : {SystemKind::kWindows, SystemKind::kLinux}) {
    const Composed composed = Compose(host, kLandscape132, name);
    ASSERT_EQ(composed.command.size(), 124u);
    EXPECT_EQ(composed.command.substr(35, 80), name);         // positions 36 to 115
    EXPECT_EQ(composed.command.substr(115), " > OT.PDF");     // positions 116 to 124
    EXPECT_EQ(composed.width, kCommandBufferSize);
  }
}

// Leading blanks of the field are copied as they are, each becoming one more blank between the
// program and the name.
TEST(ComposeTest, LeadingBlanksStayInFrontOfTheName) {
  EXPECT_EQ(Compose(SystemKind::kWindows, kLayouts[2], " a.txt").command,
            "TEXT2PDF.EXE  a.txt > OT.PDF");
  EXPECT_EQ(Compose(SystemKind::kLinux, kLandscape132, "  a.txt").command,
            "TEXT2PDF.EXE -c160 -L -s8 -v7        a.txt > OT.PDF");
}

TEST(ComposeTest, NamesTheInterpreterWouldSplitAreQuoted) {
  struct Case {
    SystemKind host;
    std::string name;
    std::string command;  // portrait 80
  };
  const Case cases[] = {
      {SystemKind::kWindows, "my file.txt", "TEXT2PDF.EXE \"my file.txt\" > OT.PDF"},
      {SystemKind::kWindows, "  my file.txt", "TEXT2PDF.EXE   \"my file.txt\" > OT.PDF"},
      {SystemKind::kWindows, "a&b.txt", "TEXT2PDF.EXE \"a&b.txt\" > OT.PDF"},
      {SystemKind::kWindows, "a\tb", "TEXT2PDF.EXE \"a\tb\" > OT.PDF"},
      {SystemKind::kWindows, "it's;$x.txt", "TEXT2PDF.EXE it's;$x.txt > OT.PDF"},
      {SystemKind::kLinux, "my file.txt", "TEXT2PDF.EXE 'my file.txt' > OT.PDF"},
      {SystemKind::kLinux, " my file.txt", "TEXT2PDF.EXE  'my file.txt' > OT.PDF"},
      {SystemKind::kLinux, "it's.txt", "TEXT2PDF.EXE 'it'\\''s.txt' > OT.PDF"},
      {SystemKind::kLinux, "a;rm -rf x", "TEXT2PDF.EXE 'a;rm -rf x' > OT.PDF"},
      {SystemKind::kLinux, "$HOME", "TEXT2PDF.EXE '$HOME' > OT.PDF"},
      {SystemKind::kLinux, "dir/Az09_.+,:@%=-.txt", "TEXT2PDF.EXE dir/Az09_.+,:@%=-.txt > OT.PDF"},
      {SystemKind::kMac, "a(b)", "TEXT2PDF.EXE 'a(b)' > OT.PDF"},
      // A leading dash would make the name an option of the converter.
      {SystemKind::kWindows, "-oevil", "TEXT2PDF.EXE .\\-oevil > OT.PDF"},
      {SystemKind::kWindows, " -o x", "TEXT2PDF.EXE  \".\\-o x\" > OT.PDF"},
      {SystemKind::kLinux, "-oevil", "TEXT2PDF.EXE ./-oevil > OT.PDF"},
      {SystemKind::kLinux, "-o x", "TEXT2PDF.EXE './-o x' > OT.PDF"},
      {SystemKind::kLinux, "a-b", "TEXT2PDF.EXE a-b > OT.PDF"},
      // NULs after the name are fill, as for the existence test, and never reach the command.
      {SystemKind::kLinux, std::string("a.txt\0\0 \0", 9), "TEXT2PDF.EXE a.txt > OT.PDF"},
      {SystemKind::kWindows, std::string("a b\0", 4), "TEXT2PDF.EXE \"a b\" > OT.PDF"},
      // Backslashes are doubled only before a quote, the closing one included.
      {SystemKind::kWindows, "my dir\\", "TEXT2PDF.EXE \"my dir\\\\\" > OT.PDF"},
      {SystemKind::kWindows, "a b\\c", "TEXT2PDF.EXE \"a b\\c\" > OT.PDF"},
      // A % or a quote leaves no quoted stretch to the interpreter: everything special is escaped.
      {SystemKind::kWindows, "100% sure", "TEXT2PDF.EXE ^\"100%^ sure^\" > OT.PDF"},
      {SystemKind::kWindows, "a%PATH%b", "TEXT2PDF.EXE ^\"a%^PATH%^b^\" > OT.PDF"},
      {SystemKind::kWindows, "a\" & x", "TEXT2PDF.EXE ^\"a\\^\" ^& x^\" > OT.PDF"},
  };
  // Every case uses kLayouts[2], whose prefix is only "TEXT2PDF.EXE ", so the name starts at
  // position 14.
  for (const Case& c : cases) {
    EXPECT_EQ(Compose(c.host, kLayouts[2], c.name).command, c.command) << c.name;
  }
}

// Characters that make NeedsQuoting true: the first set on both hosts, % only on Windows, and the
// shell characters, the backslash and a byte above 0x7F only on Linux.
TEST(ComposeTest, SpecialCharactersOfEachHost) {
  FakeOs windows(SystemKind::kWindows);
  FakeOs linux_os(SystemKind::kLinux);
  for (char c : std::string(" \t&|<>^()\"")) {
    EXPECT_TRUE(NeedsQuoting(windows, std::string("a") + c)) << int{c};
    EXPECT_TRUE(NeedsQuoting(linux_os, std::string("a") + c)) << int{c};
  }
  EXPECT_TRUE(NeedsQuoting(windows, "a%"));
  EXPECT_FALSE(NeedsQuoting(linux_os, "a%"));
  for (char c : std::string(";$'*?`!#~[]{}\\\x80")) {
    EXPECT_FALSE(NeedsQuoting(windows, std::string("a") + c)) << int{c};
    EXPECT_TRUE(NeedsQuoting(linux_os, std::string("a") + c)) << int{c};
  }
}

// Each name passes through the models of cmd /c (variables, carets, quotes, & | < >) and of the
// run-time library's splitting of the converter's command line, and arrives unchanged.
TEST(ComposeTest, WindowsNamesReachTheConverterUnchanged) {
  // Lone and paired quotes, backslashes before quotes and %...% stretches are where cmd and the
  // argument splitter read the same text differently.
  const std::string names[] = {
      "my file.txt", "a&b|c<d>e^f(g)", "dir\\", "my dir\\\\", "a\\\"b", "\"", "\"\"", "a\" & x & \"b",
      "100% sure", "a%PATH%b", "%A%%A%", "% %", "%", "^%A%^", "\\\"%PATH%\\", "-o x",
  };
  FakeOs windows(SystemKind::kWindows);
  for (const std::string& name : names) {
    // ParseWin32 models cmd /c and then the run-time library's splitting; unsafe holds anything
    // the interpreter would act on, so an empty string means the name reached the converter as
    // plain text.
    const fuzz::Parsed parsed =
        fuzz::ParseWin32("TEXT2PDF.EXE " + QuoteName(windows, name));
    EXPECT_EQ(parsed.unsafe, "") << name;
    EXPECT_EQ(parsed.words, (std::vector<std::string>{"TEXT2PDF.EXE", name})) << name;
  }
}

// In a double-byte code page (932 here: lead bytes 0x81-0x9F and 0xE0-0xFC) the trail byte of a
// character may have the value of a backslash, a | or a ^. It is part of its character: never
// doubled before a quote, never escaped, never parted from its lead byte.
TEST(ComposeTest, DoubleByteCharactersAreQuotedWhole) {
  FakeOs cp932(SystemKind::kWindows);
  // With the lead-byte table the quoting treats each lead byte and the byte after it as one
  // character.
  cp932.lead_bytes = testing::Cp932LeadBytes();
  struct Case {
    std::string name;
    std::string command;
  };
  // 0x95 0x5C, 0x83 0x5E and 0x95 0x7C are characters whose trail bytes are \ ^ and |.
  const Case cases[] = {
      {"\x95\x5C.txt", "TEXT2PDF.EXE \x95\x5C.txt > OT.PDF"},
      {"\x95\x7C.txt", "TEXT2PDF.EXE \x95\x7C.txt > OT.PDF"},
      {"my \x95\x5C", "TEXT2PDF.EXE \"my \x95\x5C\" > OT.PDF"},
      {"my \x95\x5C\\", "TEXT2PDF.EXE \"my \x95\x5C\\\\\" > OT.PDF"},
      {"\x95\x5C\" x", "TEXT2PDF.EXE ^\"\x95\x5C\\^\" x^\" > OT.PDF"},
      {"100% \x95\x7C", "TEXT2PDF.EXE ^\"100%^ \x95\x7C^\" > OT.PDF"},
      {"a%\x83\x5E", "TEXT2PDF.EXE ^\"a%^\x83\x5E^\" > OT.PDF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compose(cp932, kLayouts[2], c.name).command, c.command) << c.name;
    // The interpreter and the converter's run-time library of that code page read it back.
    const fuzz::Parsed parsed = fuzz::ParseWin32(c.command, /*code_page_932=*/true);
    EXPECT_EQ(parsed.unsafe, "") << c.name;
    EXPECT_EQ(parsed.redirections, std::vector<std::string>{"OT.PDF"}) << c.name;
    EXPECT_EQ(parsed.words, (std::vector<std::string>{"TEXT2PDF.EXE", c.name})) << c.name;
  }
  // In a single-byte code page the same bytes are characters of their own.
  FakeOs single_byte(SystemKind::kWindows);
  // Without lead bytes, the last byte of the first name is a backslash of its own and is doubled
  // before the closing quote, and the | in the second name brings in quotes.
  EXPECT_EQ(Compose(single_byte, kLayouts[2], "my \x95\x5C").command,
            "TEXT2PDF.EXE \"my \x95\x5C\\\" > OT.PDF");
  EXPECT_EQ(Compose(single_byte, kLayouts[2], "\x95\x7C.txt").command,
            "TEXT2PDF.EXE \"\x95\x7C.txt\" > OT.PDF");
}

// Each name is 80 characters that grow most when quoted: every character needs a caret, a quote or
// a '\'' sequence. In every layout the command must keep its prefix and end with the redirection,
// and the width goes past kCommandBufferSize only as far as the command does.
TEST(ComposeTest, NoNameOverflowsTheCommand) {
  struct Case {
    SystemKind host;
    std::string name;
  };
  const Case cases[] = {
      {SystemKind::kWindows, std::string(80, '&')},
      {SystemKind::kWindows, std::string(80, '"')},
      {SystemKind::kWindows, std::string(80, '%')},
      {SystemKind::kWindows, "\\\"" + std::string(78, '\\')},
      {SystemKind::kWindows, " " + std::string(79, '(')},
      {SystemKind::kLinux, std::string(80, '\'')},
      {SystemKind::kLinux, "x" + std::string(78, ' ') + "y"},
  };
  for (const Case& c : cases) {
    for (const Layout& layout : kLayouts) {
      const Composed composed = Compose(c.host, layout, c.name);
      ASSERT_GE(composed.command.size(), 9u);
      EXPECT_EQ(composed.command.substr(composed.command.size() - 9), " > OT.PDF");
      EXPECT_EQ(composed.width, std::max(kCommandBufferSize, composed.command.size()));
      EXPECT_EQ(composed.command.substr(0, layout.prefix.size()), layout.prefix);
    }
  }
  // The longest command is 366 characters: a 35-character prefix, the opening quote, 80 times the
  // 4 characters of '\'', the closing quote, then 9. It must take the whole kCommandCapacity.
  const Composed longest = Compose(SystemKind::kLinux, kLandscape132, std::string(80, '\''));
  EXPECT_EQ(longest.width, kCommandCapacity);
  std::string quoted = "'";
  for (int i = 0; i < 80; ++i) quoted += "'\\''";
  EXPECT_EQ(longest.command, "TEXT2PDF.EXE -c160 -L -s8 -v7      " + quoted + "' > OT.PDF");
}

// Each system opens the produced OT.PDF its own way: Windows by the file name alone, Linux through
// xdg-open and Mac through open.
TEST(ComposeTest, ViewerCommandPerSystem) {
  EXPECT_EQ(kWindows.viewer_command, "OT.PDF");
  EXPECT_EQ(kLinux.viewer_command, "xdg-open OT.PDF");
  EXPECT_EQ(InterpreterOf(SystemKind::kMac).viewer_command, "open OT.PDF");
}

// Only N or n means no and only Q or q means quit; every other character, including blank, digits,
// tab and control characters, counts as yes.
TEST(AnswerTest, Classes) {
  for (char c : std::string("Nn")) EXPECT_EQ(ClassifyAnswer(c), Answer::kNo) << c;
  for (char c : std::string("Qq")) EXPECT_EQ(ClassifyAnswer(c), Answer::kQuit) << c;
  for (char c : std::string(" Yy1x\t\x1a\r")) EXPECT_EQ(ClassifyAnswer(c), Answer::kYes) << int{c};
}

}  // namespace
}  // namespace pageout::frontend
