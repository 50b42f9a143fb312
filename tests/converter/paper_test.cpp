// Paper names and the choice of the system's default paper with its warnings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/paper.h"

namespace pageout::converter {
namespace {

TEST(Paper, NamesAndConfigurationFiles) {
  // PaperByName trims surrounding whitespace, including the newline, and ignores case, but refuses
  // trailing letters such as "a4x".
  EXPECT_EQ(PaperByName(" A4\n"), kA4);
  EXPECT_EQ(PaperByName("Letter"), kLetter);
  EXPECT_EQ(PaperByName("LEGAL"), kLegal);
  EXPECT_EQ(PaperByName("a3"), kA3);
  EXPECT_EQ(PaperByName("a4x"), std::nullopt);
  EXPECT_EQ(PaperName(kLegal), "legal");
  // A size that is not in the table has an empty name.
  EXPECT_EQ(PaperName(PaperSize{1, 2}), "");
  // ConfiguredName takes the first line that is neither a comment nor blank and trims it, so the
  // later "a4" is ignored.
  EXPECT_EQ(ConfiguredName("# comment\n\n   letter  \na4\n"), "letter");
  EXPECT_EQ(ConfiguredName("# only a comment\n"), "");
  // The first such line is returned even when it is no known paper, and the "\r" of a CRLF ending
  // is dropped.
  EXPECT_EQ(ConfiguredName("unknown\r\na4\n"), "unknown");
}

TEST(Paper, DefaultFromTheFirstSettingThatNamesAKnownSize) {
  // settings are tried in order; size is the expected choice and warnings is the exact list of
  // messages, in order.
  struct Case {
    const char* what;
    std::vector<PaperSetting> settings;
    PaperSize size;
    std::vector<std::string> warnings;
  };
  const PaperSetting etc_a3{"/etc/papersize", "# site paper\n\na3\n", true};
  // With nothing that names a known size, letter is chosen. Empty or comment-only settings are
  // skipped silently, each unknown name warns and names the paper finally used, and a control
  // character appears as '?'.
  const std::vector<Case> cases = {
      {"nothing set", {}, kLetter, {}},
      {"the variable", {{"PAPERSIZE", "A4", false}, etc_a3}, kA4, {}},
      {"an empty variable is not set", {{"PAPERSIZE", "", false}, etc_a3}, kA3, {}},
      {"a file of comments names nothing", {{"/p", "# none\n", true}, etc_a3}, kA3, {}},
      {"an unknown variable gives way to the file",
       {{"PAPERSIZE", "b9", false}, etc_a3},
       kA3,
       {"text2pdf: unknown paper size 'b9' in PAPERSIZE; using a3"}},
      {"an unknown name in every place",
       {{"PAPERSIZE", " foolscap ", false}, {"/home/u/paper", "quarto\nletter\n", true},
        {"/etc/papersize", "octavo", true}},
       kLetter,
       {"text2pdf: unknown paper size 'foolscap' in PAPERSIZE; using letter",
        "text2pdf: unknown paper size 'quarto' in /home/u/paper; using letter",
        "text2pdf: unknown paper size 'octavo' in /etc/papersize; using letter"}},
      {"settings after the chosen one are not asked",
       {{"PAPERSIZE", "legal", false}, {"/etc/papersize", "octavo", true}},
       kLegal,
       {}},
      {"control characters do not reach the terminal",
       {{"PAPERSIZE", "a4\x1b[2J", false}},
       kLetter,
       {"text2pdf: unknown paper size 'a4?[2J' in PAPERSIZE; using letter"}},
  };
  for (const Case& c : cases) {
    // Both the size and the full warning list are compared, so an extra or missing warning fails
    // the case.
    DefaultPaper chosen = ChooseDefaultPaper(c.settings);
    EXPECT_EQ(chosen.size, c.size) << c.what;
    EXPECT_EQ(chosen.warnings, c.warnings) << c.what;
  }
}

}  // namespace
}  // namespace pageout::converter
