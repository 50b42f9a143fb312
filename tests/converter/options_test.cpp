// The command line of text2pdf: every option, its values and its range errors, and the usage text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "converter/options.h"
#include "converter/paper.h"

namespace pageout::converter {
namespace {

// Every expected error message below ends with this pointer to the help text.
const std::string kHint = "; try 'text2pdf --help'";

TEST(Options, EveryOptionReachesItsField) {
  // Values may be packed onto the option ("-c132") or given as the next argument ("-l", "92");
  // point values are kept in thousandths, so -s6.5 gives 6500, -v 8 gives 8000 and -x 500.5 gives
  // 500500.
  ParseResult parsed = ParseCommandLine(
      {"-c132", "-l", "92", "-s6.5", "-v", "8", "-t4", "-L", "-A4", "-fcourier-bold", "-x",
       "500.5", "-y700", "-o", "out.pdf", "my", "notes.txt"});
  // ASSERT stops the test before the fields of a failed parse are read, and the streamed error
  // shows why the parse failed.
  ASSERT_EQ(parsed.outcome, ParseOutcome::kRun) << parsed.error;
  const Options& o = parsed.options;
  EXPECT_EQ(o.columns, 132);
  EXPECT_EQ(o.lines, 92);
  EXPECT_EQ(o.font_size, 6500);
  EXPECT_EQ(o.line_spacing, 8000);
  EXPECT_EQ(o.tab_width, 4);
  EXPECT_TRUE(o.landscape);
  EXPECT_EQ(o.paper, kA4);
  EXPECT_EQ(o.font, FontFace::kCourierBold);
  EXPECT_EQ(o.page_width, 500500);
  EXPECT_EQ(o.page_height, 700000);
  EXPECT_EQ(o.output, "out.pdf");
  // Each operand is a file of its own, in order.
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"my", "notes.txt"}));

  // With no operands, inputs holds one empty string, the same value that "-" turns into in the
  // next test.
  const Options defaults = ParseCommandLine({}).options;
  EXPECT_EQ(defaults.inputs, std::vector<std::string>{""});
  // Unset columns, lines, font size and paper all test false, while the tab width has a real
  // default of 8.
  EXPECT_FALSE(defaults.columns || defaults.lines || defaults.font_size || defaults.paper);
  EXPECT_EQ(defaults.tab_width, 8);
  EXPECT_EQ(defaults.output, "");
}

TEST(Options, OperandsStandardInputAndTheEndOfOptions) {
  // Each pair is an argument list and the inputs it should give. "-" becomes "" wherever it
  // stands, "--" makes a later "-c80" an operand, a name with a space stays one operand, and "-o
  // -" takes "-" as the output, which also ends up as "", leaving "x" as the only input.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"-"}, {""}},
      {{"a.txt", "-", "b.txt"}, {"a.txt", "", "b.txt"}},
      {{"--", "-c80", "-"}, {"-c80", ""}},
      {{"a b.txt"}, {"a b.txt"}},
      {{"-o", "-", "x"}, {"x"}},
  };
  for (const auto& [args, inputs] : cases) {
    ParseResult parsed = ParseCommandLine(args);
    // args[0] names the case in a failure message, since the loop has no other label.
    ASSERT_EQ(parsed.outcome, ParseOutcome::kRun) << args[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.options.inputs, inputs) << args[0];
    EXPECT_EQ(parsed.options.output, "") << args[0];
  }
}

TEST(Options, HelpAndVersionWinOverWhatFollows) {
  // The valid -c80 before --help and the unknown -q after it both leave the outcome at help, so
  // parsing stops at the first help or version option.
  EXPECT_EQ(ParseCommandLine({"-c80", "--help", "-q"}).outcome, ParseOutcome::kHelp);
  EXPECT_EQ(ParseCommandLine({"-h"}).outcome, ParseOutcome::kHelp);
  EXPECT_EQ(ParseCommandLine({"-V"}).outcome, ParseOutcome::kVersion);
  // -c0 is out of range, but it comes after --version and so is never checked.
  EXPECT_EQ(ParseCommandLine({"--version", "-c0"}).outcome, ParseOutcome::kVersion);
  // An error before them still counts.
  EXPECT_EQ(ParseCommandLine({"-q", "--help"}).outcome, ParseOutcome::kError);
}

TEST(Options, PaperNamesInAnyCase) {
  const std::vector<std::pair<std::string, PaperSize>> cases = {
      {"-A4", kA4},         {"-a4", kA4},         {"-A3", kA3},       {"-a3", kA3},
      {"-letter", kLetter}, {"-LETTER", kLetter}, {"-Letter", kLetter}, {"-legal", kLegal},
      {"-LEGAL", kLegal},   {"-LeGaL", kLegal},
  };
  for (const auto& [arg, paper] : cases) {
    ParseResult parsed = ParseCommandLine({arg});
    ASSERT_EQ(parsed.outcome, ParseOutcome::kRun) << arg << ": " << parsed.error;
    EXPECT_EQ(parsed.options.paper, paper) << arg;
    // The paper options must not be read as -l with a value, so neither landscape nor lines may be
    // set.
    EXPECT_FALSE(parsed.options.landscape) << arg;
    EXPECT_FALSE(parsed.options.lines) << arg;
  }
  // The letters keep their case: -L is landscape, -l takes a number.
  EXPECT_TRUE(ParseCommandLine({"-L"}).options.landscape);
  EXPECT_EQ(ParseCommandLine({"-l5"}).options.lines, 5);
  // "-legalx" is no paper name, so it falls through to -l with the value "egalx", and the message
  // quotes only that remainder.
  EXPECT_EQ(ParseCommandLine({"-legalx"}).error,
            "text2pdf: -l takes 1 to 1000, not 'egalx'" + kHint);
}

// Each option that takes a number: its smallest and largest value are taken, one step beyond
// either is refused with a line that names the range.
TEST(Options, RangesOfEveryOption) {
  // low and high are the accepted bounds, below and above lie one step outside them, and takes is
  // the range text that every message repeats.
  struct Case {
    std::string option, low, high, below, above, takes;
  };
  // "0.000" checks that a zero written with decimals is refused, and "71.999" sits one thousandth
  // below the 72-point floor of -x and -y.
  const std::vector<Case> cases = {
      {"-c", "1", "1000", "0", "1001", "1 to 1000"},
      {"-l", "1", "1000", "0", "1001", "1 to 1000"},
      {"-t", "1", "100", "0", "101", "1 to 100"},
      {"-s", "0.001", "1000", "0", "1000.001", "0.001 to 1000 points"},
      // The line spacing has a bound of its own, well above the largest font size.
      {"-v", "0.001", "14400", "0.000", "14400.001", "0.001 to 14400 points"},
      {"-x", "72", "14400", "71.999", "14400.001", "72 to 14400 points"},
      {"-y", "72", "14400", "71.999", "14400.001", "72 to 14400 points"},
  };
  for (const Case& c : cases) {
    // Each bound is tried both packed and as a separate argument.
    for (const std::string& good : {c.low, c.high}) {
      EXPECT_EQ(ParseCommandLine({c.option + good}).outcome, ParseOutcome::kRun)
          << c.option << good;
      EXPECT_EQ(ParseCommandLine({c.option, good}).outcome, ParseOutcome::kRun)
          << c.option << good;
    }
    // Out-of-range numbers, a word and a negative number all get the same message, which quotes
    // the raw text after the option letter.
    for (const std::string& bad : {c.below, c.above, std::string("x"), std::string("-1")}) {
      ParseResult parsed = ParseCommandLine({c.option + bad});
      EXPECT_EQ(parsed.outcome, ParseOutcome::kError);
      EXPECT_EQ(parsed.error, "text2pdf: " + c.option + " takes " + c.takes + ", not '" + bad +
                                  "'" + kHint);
    }
    // An option with nothing after it gets a different message: the range, but no quoted value.
    EXPECT_EQ(ParseCommandLine({c.option}).error,
              "text2pdf: option " + c.option + " needs a value: " + c.takes + kHint);
  }
  // 1000.5 is above the -s limit of 1000 but inside the -v bound, and is stored as 1000500.
  EXPECT_EQ(ParseCommandLine({"-v1000.5"}).options.line_spacing, 1000500);
}

TEST(Options, OtherErrorsNameTheOptionAndWhatItTakes) {
  // These cover long-form and unknown options, an unlisted paper (-A5), exponent notation, a face
  // outside the four Courier names, an empty file name (which differs from a missing one), and
  // another paper-like word that falls through to -l.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-q"}, "text2pdf: unknown option '-q'"},
      {{"--lines=3"}, "text2pdf: unknown option '--lines=3'"},
      {{"-A5"}, "text2pdf: unknown option '-A5'"},
      {{"-s", "1e3"}, "text2pdf: -s takes 0.001 to 1000 points, not '1e3'"},
      {{"-fTimes"},
       "text2pdf: -f takes Courier, Courier-Bold, Courier-Oblique or Courier-BoldOblique, "
       "not 'Times'"},
      {{"-f"},
       "text2pdf: option -f needs a value: Courier, Courier-Bold, Courier-Oblique or "
       "Courier-BoldOblique"},
      {{"-o"}, "text2pdf: option -o needs a value: a file name"},
      {{"-o", ""}, "text2pdf: -o takes a file name, not ''"},
      {{"-letterx"}, "text2pdf: -l takes 1 to 1000, not 'etterx'"},
  };
  for (const auto& [args, error] : cases) {
    ParseResult parsed = ParseCommandLine(args);
    EXPECT_EQ(parsed.outcome, ParseOutcome::kError) << args[0];
    EXPECT_EQ(parsed.error, error + kHint);
  }
}

TEST(Options, Points) {
  // ParsePoints returns thousandths: "6.5" gives 6500, ".25" gives 250, "7." gives 7000 and
  // "0.001" gives 1.
  EXPECT_EQ(ParsePoints("8"), 8000);
  EXPECT_EQ(ParsePoints("6.5"), 6500);
  EXPECT_EQ(ParsePoints(".25"), 250);
  EXPECT_EQ(ParsePoints("7."), 7000);
  EXPECT_EQ(ParsePoints("0.001"), 1);
  // Each of these is refused: an empty string, a lone dot, a sign, a fourth decimal, a comma, an
  // exponent and trailing space.
  for (const char* bad : {"", ".", "-1", "1.2345", "1,5", "1e2", "+3", "12 "}) {
    EXPECT_EQ(ParsePoints(bad), std::nullopt) << bad;
  }
}

TEST(Options, UsageTextListsEveryOptionWithItsRange) {
  const std::string usage = UsageText();
  // The text with its wrapped lines joined again.
  std::string joined;
  // A newline followed by spaces continues a wrapped description unless the next line starts a new
  // option ("  -"); the break and its indentation become one space, so phrases split across lines
  // can be found.
  for (std::size_t i = 0; i < usage.size(); ++i) {
    if (usage[i] == '\n' && i + 1 < usage.size() && usage[i + 1] == ' ' && !joined.empty() &&
        usage.compare(i + 1, 3, "  -") != 0) {
      joined += ' ';
      while (i + 1 < usage.size() && usage[i + 1] == ' ') ++i;
    } else {
      joined += usage[i];
    }
  }
  for (const char* shown :
       {"-L ", "-cN ", "-lN ", "-sN ", "-vN ", "-tN ", "-A4, -A3, -letter, -legal\n", "-xN, -yN ",
        "-fNAME ", "-o FILE ", "-h, --help ", "-V, --version"}) {
    // The option names are searched in the raw text, where they start their lines; the paper list
    // must also end its line.
    EXPECT_NE(usage.find(shown), std::string::npos) << shown;
  }
  for (const char* range :
       {"characters per line, 1 to 1000 ", "tab width, 1 to 100 ", "size in points, 0.001 to 1000 ",
        "spacing in points, 0.001 to 14400 ", "in points, 72 to 14400",
        "Courier, Courier-Bold, Courier-Oblique or Courier-BoldOblique"}) {
    // The range phrases are searched in the joined text because wrapping may split them.
    EXPECT_NE(joined.find(range), std::string::npos) << range << " in\n" << joined;
  }
  // The descriptions start in one column and no line is wider than a terminal.
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    // On an option line, the first double space after the leading two marks the end of the name,
    // and the description after it must start at column 17.
    if (line.rfind("  -", 0) == 0) {
      if (std::size_t gap = line.find("  ", 2); gap != std::string::npos) {
        EXPECT_EQ(line.find_first_not_of(' ', gap), 17u) << line;
      }
    } else if (line.rfind("  ", 0) == 0 && line.size() > 17) {
      EXPECT_EQ(line.find_first_not_of(' '), 17u) << line;
    }
  }
}

}  // namespace
}  // namespace pageout::converter
