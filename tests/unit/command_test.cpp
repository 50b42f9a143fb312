/*
 * Checks the command services against FakeOs, which records every attempt to read a file's
 * attributes and every child start, and answers each start from a table of results. TrimCommand,
 * ClassifyFailure and NextPathEntry are tested directly; ExecuteCommand is tested through what it
 * queried and started. On Windows it tries COMSPEC first, with the endings .com, .exe, .bat and
 * .cmd when needed, then looks along PATH for cmd.exe or command.com. On Linux it tries COMSPEC as
 * written, then /bin/sh. ExecuteCommand returns the interpreter's exit code, or nullopt when no
 * interpreter could be started.
 */
#include "services/command.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/code_page_932.h"
#include "tests/unit/fake_os.h"

namespace pageout::services {
namespace {

using testing::ChildStart;
using testing::FakeOs;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Args = std::vector<std::string>;

// Only trailing spaces go: leading spaces stay, and a tab ends trimming, so "tab\t  " loses just
// its two spaces.
TEST(CommandTest, OnlyTrailingBlanksAreTrimmed) {
  struct Case {
    std::string text, trimmed;
  };
  const Case cases[] = {
      {"", ""}, {"     ", ""}, {"dir   ", "dir"}, {"  a b  ", "  a b"}, {"tab\t", "tab\t"},
      {"tab\t  ", "tab\t"},
  };
  // The quotes in the message make the trailing blanks of a failing case visible.
  for (const Case& c : cases) EXPECT_EQ(TrimCommand(c.text), c.trimmed) << "'" << c.text << "'";
}

TEST(CommandTest, FailureClasses) {
  for (std::uint32_t code : {2u, 3u, 15u, 18u, 53u, 67u, 161u, 206u}) {
    EXPECT_EQ(ClassifyFailure(code), FailureClass::kNotFound) << code;
  }
  for (std::uint32_t code : {5u, 16u, 19u, 27u, 33u, 36u, 65u, 82u, 83u, 108u, 132u, 158u, 167u}) {
    EXPECT_EQ(ClassifyFailure(code), FailureClass::kAccessDenied) << code;
  }
  for (std::uint32_t code :
       {0u, 1u, 4u, 8u, 14u, 17u, 37u, 109u, 188u, 193u, 202u, 0x20000000u | 95u}) {
    // Codes in neither of the first two lists, zero among them, fall to kOther.
    EXPECT_EQ(ClassifyFailure(code), FailureClass::kOther) << code;
  }
}

// NextPathEntry advances position past each entry it returns. It skips empty entries, removes
// quotes while letting them shield semicolons, and lets an unclosed quote run to the end. It ends
// the search at an entry empty after unquoting, or at one longer than 257 characters, quotes not
// counted: 257 e's pass, 258 end it.
TEST(CommandTest, PathEntries) {
  struct Case {
    std::string path;
    std::vector<std::string> entries;
  };
  const std::string e257(257, 'e');
  const Case cases[] = {
      {"C:\\a;C:\\b", {"C:\\a", "C:\\b"}},
      {";;;C:\\a;;;C:\\b;;", {"C:\\a", "C:\\b"}},
      {"\"C:\\semi;colon\";C:\\b", {"C:\\semi;colon", "C:\\b"}},
      {"C:\\pre\"fix;x\"post;C:\\b", {"C:\\prefix;xpost", "C:\\b"}},
      {"C:\\a;\"unclosed;rest", {"C:\\a", "unclosed;rest"}},
      {"C:\\a;\"\";C:\\b", {"C:\\a"}},  // an entry empty without its quotes ends the search
      {e257 + ";C:\\b", {e257, "C:\\b"}},
      {"C:\\a;" + e257 + "x;C:\\b", {"C:\\a"}},  // 258 characters end the search
      {"\"" + e257 + "\";C:\\b", {e257, "C:\\b"}},  // quotes do not count
      {"", {}},
      {";;;", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> entries;
    std::size_t position = 0;
    // The loop stops at the first nullopt, so the entries after a search-ending one are never
    // returned.
    while (const std::optional<std::string> entry = NextPathEntry(c.path, position)) {
      entries.push_back(*entry);
    }
    EXPECT_EQ(entries, c.entries) << c.path;
  }
}

// Programs lists the program of each recorded start in order, failed starts included.
class WindowsCommandTest : public ::testing::Test {
 protected:
  WindowsCommandTest() : os(platform::SystemKind::kWindows) {}
  std::vector<std::string> Programs() const {
    std::vector<std::string> programs;
    for (const ChildStart& start : os.starts) programs.push_back(start.program);
    return programs;
  }
  FakeOs os;
};

// "ComSpec" is found as well as "COMSPEC", so the name is matched without regard to case. The 106
// trailing spaces are trimmed, but the run of spaces inside the command is kept. The whole command
// goes to the interpreter as one argument after /c.
TEST_F(WindowsCommandTest, ComspecRunsWithTheTrimmedCommand) {
  os.environment["ComSpec"] = "C:\\Windows\\system32\\cmd.exe";
  os.AddFile("C:\\Windows\\system32\\cmd.exe");
  const std::string command =
      "TEXT2PDF.EXE -c160 -L -s8 -v7      report.txt > OT.PDF" + std::string(106, ' ');
  EXPECT_EQ(ExecuteCommand(os, command), 0);
  ASSERT_EQ(os.starts.size(), 1u);
  EXPECT_EQ(os.starts[0].program, "C:\\Windows\\system32\\cmd.exe");
  EXPECT_EQ(os.starts[0].command_line,
            "C:\\Windows\\system32\\cmd.exe /c TEXT2PDF.EXE -c160 -L -s8 -v7      report.txt > "
            "OT.PDF");
  EXPECT_THAT(os.starts[0].args,
              ElementsAre("C:\\Windows\\system32\\cmd.exe", "/c",
                          "TEXT2PDF.EXE -c160 -L -s8 -v7      report.txt > OT.PDF"));
}

// An empty or all-blank command is not refused: the interpreter still starts with "/c " and
// nothing after it.
TEST_F(WindowsCommandTest, AnEmptyCommandStillStartsTheInterpreter) {
  os.environment["COMSPEC"] = "C:\\cmd.exe";
  os.AddFile("C:\\cmd.exe");
  EXPECT_EQ(ExecuteCommand(os, "      "), 0);
  EXPECT_EQ(ExecuteCommand(os, ""), 0);
  ASSERT_EQ(os.starts.size(), 2u);
  EXPECT_EQ(os.starts[0].command_line, "C:\\cmd.exe /c ");
  EXPECT_EQ(os.starts[1].command_line, "C:\\cmd.exe /c ");
}

// -1 is an exit code of an interpreter that ran, not a failure to start, so the cmd.exe on PATH is
// never tried and -1 is returned as it stands.
TEST_F(WindowsCommandTest, AnInterpreterEndingWithMinusOneRanAndIsNotRetried) {
  os.environment["COMSPEC"] = "C:\\cmd.exe";
  os.environment["PATH"] = "C:\\sys";
  os.AddFile("C:\\cmd.exe");
  os.AddFile("C:\\sys\\cmd.exe");
  os.child_results["C:\\cmd.exe"] = {true, -1, 0};
  EXPECT_EQ(ExecuteCommand(os, "x"), -1);
  EXPECT_THAT(Programs(), ElementsAre("C:\\cmd.exe"));
  os.child_results["C:\\cmd.exe"] = {true, 3, 0};
  EXPECT_EQ(ExecuteCommand(os, "x"), 3);
}

// A name whose last component has an extension is queried alone; one without gets the four endings
// in order. A dot in a directory name does not count, and both slash kinds separate components. A
// name with no drive and no separator is prefixed with ".\"; "C:shell" has a drive, so it is not.
// An empty COMSPEC still yields four candidates.
TEST_F(WindowsCommandTest, CandidatesOfAComspecName) {
  struct Case {
    const char* comspec;
    std::vector<std::string> queried;
  };
  const Case cases[] = {
      {"cmd.exe", {".\\cmd.exe"}},
      {"C:\\tools\\shell", {"C:\\tools\\shell.com", "C:\\tools\\shell.exe", "C:\\tools\\shell.bat",
                            "C:\\tools\\shell.cmd"}},
      {"shell", {".\\shell.com", ".\\shell.exe", ".\\shell.bat", ".\\shell.cmd"}},
      {"C:shell", {"C:shell.com", "C:shell.exe", "C:shell.bat", "C:shell.cmd"}},
      {"C:cmd.exe", {"C:cmd.exe"}},
      {"D:/dir.x/shell", {"D:/dir.x/shell.com", "D:/dir.x/shell.exe", "D:/dir.x/shell.bat",
                          "D:/dir.x/shell.cmd"}},
      {"C:\\dir/sub\\my.shell", {"C:\\dir/sub\\my.shell"}},
      {"", {".\\.com", ".\\.exe", ".\\.bat", ".\\.cmd"}},
  };
  for (const Case& c : cases) {
    os.attribute_queries.clear();
    // With no PATH the fallback queries nothing, so attribute_queries holds COMSPEC's candidates
    // alone and the result is nullopt.
    os.environment = {{"COMSPEC", c.comspec}};  // no PATH: the fallback finds nothing
    EXPECT_EQ(ExecuteCommand(os, "x"), std::nullopt) << c.comspec;
    EXPECT_EQ(os.attribute_queries, c.queried) << c.comspec;
  }
}

// Querying stops at the first ending that exists, so .cmd is never asked about. The file found is
// started, but the command line keeps COMSPEC's name as written.
TEST_F(WindowsCommandTest, TheFirstEndingThatExistsIsStartedUnderTheUnchangedName) {
  os.environment["COMSPEC"] = "C:\\tools\\shell";
  os.AddFile("C:\\tools\\shell.bat");
  os.AddFile("C:\\tools\\shell.cmd");
  EXPECT_EQ(ExecuteCommand(os, "OT.PDF"), 0);
  EXPECT_THAT(os.attribute_queries,
              ElementsAre("C:\\tools\\shell.com", "C:\\tools\\shell.exe", "C:\\tools\\shell.bat"));
  ASSERT_EQ(os.starts.size(), 1u);
  EXPECT_EQ(os.starts[0].program, "C:\\tools\\shell.bat");
  EXPECT_EQ(os.starts[0].command_line, "C:\\tools\\shell /c OT.PDF");
}

TEST_F(WindowsCommandTest, ABareComspecMeansTheCurrentDirectory) {
  os.environment["COMSPEC"] = "cmd.exe";
  os.AddFile(".\\cmd.exe");
  EXPECT_EQ(ExecuteCommand(os, "OT.PDF"), 0);
  ASSERT_EQ(os.starts.size(), 1u);
  EXPECT_EQ(os.starts[0].program, ".\\cmd.exe");
  EXPECT_EQ(os.starts[0].command_line, "cmd.exe /c OT.PDF");
}

// A COMSPEC that is missing, unreachable or denied at its attribute query, or that exists but
// fails to start with access denied, as a directory does, falls back to cmd.exe on PATH. A start
// failing as a bad program or for lack of memory returns nullopt without trying PATH. The
// fallback's command line names the bare "cmd.exe".
TEST_F(WindowsCommandTest, ComspecFailuresThatFallBackAndOnesThatDoNot) {
  struct Case {
    const char* what;
    bool exists;
    std::uint32_t error;  // of the attributes query (missing) or of the start (existing)
    bool falls_back;
  };
  const Case cases[] = {
      {"missing", false, platform::err::kFileNotFound, true},
      {"missing directory", false, platform::err::kPathNotFound, true},
      {"a directory", true, platform::err::kAccessDenied, true},
      {"not allowed", false, platform::err::kAccessDenied, true},
      {"not a program", true, platform::err::kBadExeFormat, false},
      {"out of memory", true, platform::err::kNotEnoughMemory, false},
  };
  for (const Case& c : cases) {
    FakeOs fresh(platform::SystemKind::kWindows);
    fresh.environment = {{"COMSPEC", "C:\\bad\\sh.exe"}, {"PATH", "C:\\sys"}};
    fresh.AddFile("C:\\sys\\cmd.exe");
    if (c.exists) {
      fresh.AddFile("C:\\bad\\sh.exe");
      fresh.child_results["C:\\bad\\sh.exe"] = {false, -1, c.error};
    } else {
      fresh.AttributeError("C:\\bad\\sh.exe", c.error);
    }
    EXPECT_EQ(ExecuteCommand(fresh, "x").has_value(), c.falls_back) << c.what;
    if (c.falls_back) {
      ASSERT_FALSE(fresh.starts.empty()) << c.what;
      EXPECT_EQ(fresh.starts.back().program, "C:\\sys\\cmd.exe") << c.what;
      EXPECT_EQ(fresh.starts.back().command_line, "cmd.exe /c x") << c.what;
    } else {
      // FakeOs records the failed start too, so exactly one entry shows that PATH was not tried.
      EXPECT_EQ(fresh.starts.size(), 1u) << c.what;  // only the failed start of COMSPEC
    }
  }
}

// The fallback interpreter is looked for along PATH only: a cmd.exe planted in the current
// directory must not run.
TEST_F(WindowsCommandTest, TheFallbackIsNeverTakenFromTheCurrentDirectory) {
  os.AddFile(".\\cmd.exe");
  // With no COMSPEC and no PATH nothing is queried, so .\cmd.exe is never seen.
  EXPECT_EQ(ExecuteCommand(os, "x"), std::nullopt);  // no COMSPEC, no PATH
  os.environment["PATH"] = "C:\\sys";
  os.AddFile("C:\\sys\\cmd.exe");
  os.attribute_queries.clear();
  EXPECT_EQ(ExecuteCommand(os, "x"), 0);
  EXPECT_THAT(os.attribute_queries, ElementsAre("C:\\sys\\cmd.exe"));
  EXPECT_THAT(Programs(), ElementsAre("C:\\sys\\cmd.exe"));
}

// With nt_family false the fallback looks for command.com instead of cmd.exe.
TEST_F(WindowsCommandTest, FallbackNameFollowsThePlatformFlag) {
  os.environment["PATH"] = "C:\\dos";
  os.AddFile("C:\\dos\\command.com");
  os.nt_family = false;
  EXPECT_EQ(ExecuteCommand(os, "OT.PDF"), 0);
  ASSERT_EQ(os.starts.size(), 1u);
  EXPECT_EQ(os.starts[0].command_line, "command.com /c OT.PDF");
}

// A backslash is added only to entries that end in neither slash kind. Access denied ends the
// search, except on entries that start with two slashes, where that error and error 1326 let it go
// on. A candidate of 260 characters ends it: "C:\" (3) + 249 + "\" (1) + "cmd.exe" (7) = 260,
// while 248 gives 259, which is still tried.
TEST_F(WindowsCommandTest, PathSearchCandidatesAndWhereTheSearchEnds) {
  struct Case {
    const char* what;
    std::string path;
    std::map<std::string, std::uint32_t> failing;  // candidate -> error of its query
    std::vector<std::string> queried;
  };
  const std::string d249(249, 'd');  // "C:\" and 249 characters, a backslash and cmd.exe: 260
  const Case cases[] = {
      {"entries in order", "C:\\one;C:\\two\\;D:/three/", {},
       {"C:\\one\\cmd.exe", "C:\\two\\cmd.exe", "D:/three/cmd.exe"}},
      {"quoted entry with a semicolon", "\"C:\\a;b\";C:\\c", {},
       {"C:\\a;b\\cmd.exe", "C:\\c\\cmd.exe"}},
      {"access denied ends the search", "C:\\one;C:\\two",
       {{"C:\\one\\cmd.exe", platform::err::kAccessDenied}}, {"C:\\one\\cmd.exe"}},
      {"on a network path it does not", "\\\\server\\share;//srv/s;C:\\two",
       {{"\\\\server\\share\\cmd.exe", platform::err::kAccessDenied},
        {"//srv/s\\cmd.exe", 1326}},
       {"\\\\server\\share\\cmd.exe", "//srv/s\\cmd.exe", "C:\\two\\cmd.exe"}},
      {"a candidate of 260 characters ends it", "C:\\one;C:\\" + d249 + ";C:\\two", {},
       {"C:\\one\\cmd.exe"}},
      {"259 characters are tried", "C:\\" + std::string(248, 'd') + ";C:\\two", {},
       {"C:\\" + std::string(248, 'd') + "\\cmd.exe", "C:\\two\\cmd.exe"}},
      {"an entry of 258 characters ends it", "C:\\one;" + std::string(258, 'x') + ";C:\\two", {},
       {"C:\\one\\cmd.exe"}},
  };
  for (const Case& c : cases) {
    FakeOs fresh(platform::SystemKind::kWindows);
    fresh.environment["PATH"] = c.path;
    for (const auto& [candidate, error] : c.failing) fresh.AttributeError(candidate, error);
    // No files exist, so every candidate fails and the queried list shows exactly where the search
    // stopped.
    EXPECT_EQ(ExecuteCommand(fresh, "x"), std::nullopt) << c.what;
    EXPECT_EQ(fresh.attribute_queries, c.queried) << c.what;
  }
}

// The interpreter found on PATH is started by its full path, but argv[0] and the command line use
// the bare "cmd.exe". Its exit code 7 is passed through, and the missing C:\none entry is only
// skipped.
TEST_F(WindowsCommandTest, PathCandidatesStartWithTheBareNameAsInterpreterName) {
  os.environment["PATH"] = "C:\\none;C:\\Windows\\System32";
  os.AddFile("C:\\Windows\\System32\\cmd.exe");
  os.child_results["C:\\Windows\\System32\\cmd.exe"] = {true, 7, 0};
  EXPECT_EQ(ExecuteCommand(os, "OT.PDF"), 7);
  ASSERT_EQ(os.starts.size(), 1u);
  EXPECT_EQ(os.starts[0].program, "C:\\Windows\\System32\\cmd.exe");
  EXPECT_THAT(os.starts[0].args, ElementsAre("cmd.exe", "/c", "OT.PDF"));
  EXPECT_EQ(os.starts[0].command_line, "cmd.exe /c OT.PDF");
}

// A start failing as a bad program ends the search at C:\one. A start failing with file not found
// lets it go on to C:\two, whose exit code 0 is returned.
TEST_F(WindowsCommandTest, AStartFailureOnAnOrdinaryEntryEndsTheSearch) {
  os.environment["PATH"] = "C:\\one;C:\\two";
  os.AddFile("C:\\one\\cmd.exe");
  os.AddFile("C:\\two\\cmd.exe");
  os.child_results["C:\\one\\cmd.exe"] = {false, -1, platform::err::kBadExeFormat};
  EXPECT_EQ(ExecuteCommand(os, "x"), std::nullopt);
  EXPECT_THAT(Programs(), ElementsAre("C:\\one\\cmd.exe"));
  os.starts.clear();
  os.child_results["C:\\one\\cmd.exe"] = {false, -1, platform::err::kFileNotFound};
  EXPECT_EQ(ExecuteCommand(os, "x"), 0);
  EXPECT_THAT(Programs(), ElementsAre("C:\\one\\cmd.exe", "C:\\two\\cmd.exe"));
}

// In a double-byte ANSI code page a character's trail byte can be 0x5C, the backslash (U+8868 is
// 0x95 0x5C in code page 932); the searches step over such characters, as the platform's lead
// bytes tell them. With a single-byte code page the same bytes are two characters.
TEST_F(WindowsCommandTest, SearchesStepOverDoubleByteCharacters) {
  const std::string table = "\x95\x5c";
  const std::set<unsigned char> code_page_932 = testing::Cp932LeadBytes();
  const std::string shell = "C:\\sh\\shell." + table;
  const std::string on_path = "C:\\bin" + table + "\\cmd.exe";
  struct Case {
    const char* what;
    bool double_byte;
    std::string comspec;  // empty: none, so the fallback searches PATH
    std::vector<std::string> queried;  // the last one is started
  };
  // With lead bytes, the 0x5C of table belongs to its character: COMSPEC's last component keeps
  // its extension, a bare COMSPEC gets ".\", and a PATH entry ending in the character gets its own
  // backslash. Single-byte, the same 0x5C is a separator: the last component of "shell." + table
  // is empty and takes the endings, the bare name already has a separator, and the entry already
  // ends in one.
  const Case cases[] = {
      {"COMSPEC ending in the character", true, shell, {shell}},
      {"the same in a single-byte code page", false, shell,
       {shell + ".com", shell + ".exe", shell + ".bat", shell + ".cmd"}},
      {"bare COMSPEC beginning with the character", true, table + "sh.exe",
       {".\\" + table + "sh.exe"}},
      {"the same in a single-byte code page", false, table + "sh.exe", {table + "sh.exe"}},
      {"PATH entry ending in the character", true, "", {on_path}},
      {"the same in a single-byte code page", false, "", {"C:\\bin" + table + "cmd.exe",
                                                          "D:\\cmd.exe"}},
  };
  for (const Case& c : cases) {
    FakeOs fresh(platform::SystemKind::kWindows);
    if (c.double_byte) fresh.lead_bytes = code_page_932;
    if (!c.comspec.empty()) fresh.environment["COMSPEC"] = c.comspec;
    fresh.environment["PATH"] = "C:\\bin" + table + ";D:\\";
    // Making the last expected candidate exist stops the search there and makes it the start; the
    // other files show that candidates off the expected path are never queried.
    for (const std::string& file : {shell, on_path, std::string("D:\\cmd.exe"), c.queried.back()}) {
      fresh.AddFile(file);
    }
    EXPECT_EQ(ExecuteCommand(fresh, "x"), 0) << c.what;
    EXPECT_EQ(fresh.attribute_queries, c.queried) << c.what;
    ASSERT_EQ(fresh.starts.size(), 1u) << c.what;
    EXPECT_EQ(fresh.starts[0].program, c.queried.back()) << c.what;
  }
  // A lead byte that ends the text leads nothing: the entry gets its backslash.
  FakeOs cut(platform::SystemKind::kWindows);
  cut.lead_bytes = code_page_932;
  cut.environment["PATH"] = "C:\\bin\x95";
  // Nothing exists there, so the search finds no interpreter.
  EXPECT_EQ(ExecuteCommand(cut, "x"), std::nullopt);
  EXPECT_THAT(cut.attribute_queries, ElementsAre("C:\\bin\x95\\cmd.exe"));
}

// Runs ExecuteCommand as under Linux.
class PosixCommandTest : public ::testing::Test {
 protected:
  PosixCommandTest() : os(platform::SystemKind::kLinux) {}
  FakeOs os;
};

// Without COMSPEC, /bin/sh runs the trimmed command, and the cmd.exe on PATH is never considered.
TEST_F(PosixCommandTest, WithoutComspecTheShellRunsTheCommand) {
  os.AddFile("/bin/sh");
  os.environment["PATH"] = "/usr/bin";
  os.AddFile("/usr/bin/cmd.exe");
  EXPECT_EQ(ExecuteCommand(os, "xdg-open OT.PDF   "), 0);
  ASSERT_EQ(os.starts.size(), 1u);
  EXPECT_EQ(os.starts[0].program, "/bin/sh");
  EXPECT_THAT(os.starts[0].args, ElementsAre("/bin/sh", "-c", "xdg-open OT.PDF"));
  EXPECT_EQ(os.starts[0].command_line, "/bin/sh -c xdg-open OT.PDF");
}

// COMSPEC is tried with no endings. A bare name gets "./", while backslashes and colons are
// ordinary characters. argv[0] keeps COMSPEC as written, while the program started is the
// candidate.
TEST_F(PosixCommandTest, ComspecIsHonouredAsWritten) {
  struct Case {
    const char* comspec;
    std::string candidate;
  };
  const Case cases[] = {
      {"/opt/fake/interp", "/opt/fake/interp"},  // no extension list
      {"fakesh", "./fakesh"},                    // a bare name means the current directory
      {"C:\\x\\sh", "./C:\\x\\sh"},              // backslashes and colons are ordinary here
      {"sub/sh.exe", "sub/sh.exe"},
  };
  for (const Case& c : cases) {
    FakeOs fresh(platform::SystemKind::kLinux);
    fresh.environment["COMSPEC"] = c.comspec;
    fresh.AddFile(c.candidate);
    EXPECT_EQ(ExecuteCommand(fresh, "cmd"), 0) << c.comspec;
    ASSERT_EQ(fresh.starts.size(), 1u) << c.comspec;
    EXPECT_EQ(fresh.starts[0].program, c.candidate);
    EXPECT_THAT(fresh.starts[0].args, ElementsAre(c.comspec, "-c", "cmd"));
  }
}

// A COMSPEC that cannot be found falls back to /bin/sh, queried by its full path, so the ./sh in
// the current directory is never queried.
TEST_F(PosixCommandTest, AComspecThatCannotBeFoundFallsBackToTheShell) {
  os.environment["COMSPEC"] = "/nowhere/sh";
  os.AddFile("/bin/sh");
  os.AddFile("./sh");
  EXPECT_EQ(ExecuteCommand(os, "x"), 0);
  EXPECT_THAT(os.attribute_queries, ElementsAre("/nowhere/sh", "/bin/sh"));
  ASSERT_EQ(os.starts.size(), 1u);
  EXPECT_EQ(os.starts[0].program, "/bin/sh");
  // Another kind of failure keeps the fallback from running.
  os.starts.clear();
  os.AddFile("/nowhere/sh");
  // A COMSPEC that exists but fails to start as a bad program gives nullopt, and /bin/sh is never
  // started.
  os.child_results["/nowhere/sh"] = {false, -1, platform::err::kBadExeFormat};
  EXPECT_EQ(ExecuteCommand(os, "x"), std::nullopt);
  EXPECT_EQ(os.starts.size(), 1u);
}

}  // namespace
}  // namespace pageout::services
