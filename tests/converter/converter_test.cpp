// Unit tests of the converter's neutral parts: the decoder fed in pieces, pagination, page
// geometry and the PDF syntax helpers (options, paper and inputs have test files of their own).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converter/options.h"
#include "converter/page_layout.h"
#include "converter/paginator.h"
#include "tests/converter/page_recorder.h"
#include "converter/paper.h"
#include "converter/pdf_syntax.h"
#include "converter/text_decoder.h"

namespace pageout::converter {
namespace {

using namespace std::string_literals;

std::string DecodeInPieces(const std::string& input, std::size_t piece) {
  TextDecoder decoder;
  std::string out;
  std::string pending;
  std::size_t at = 0;
  for (;;) {
    std::size_t take = std::min(piece, input.size() - at);
    pending += input.substr(at, take);
    at += take;
    const bool last = at == input.size();
    std::string decoded(kMaxExpansion * pending.size(), '\0');
    std::size_t written = 0;
    std::size_t used = decoder.Decode(reinterpret_cast<const unsigned char*>(pending.data()),
                                      pending.size(), last,
                                      reinterpret_cast<unsigned char*>(decoded.data()), &written);
    out += decoded.substr(0, written);
    pending.erase(0, used);
    if (last) {
      EXPECT_TRUE(pending.empty());
      return out;
    }
  }
}

// The decoded form of one character outside WinAnsi.
std::string Escaped(std::uint32_t code_point) {
  unsigned char bytes[kEscapeLength];
  const std::size_t length = EncodeCharacter(code_point, bytes);
  EXPECT_EQ(length, kEscapeLength) << code_point;
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

TEST(TextDecoder, SameResultWhateverThePieces) {
  // BOM, CR LF, lone CR, 2-, 3- and 4-byte sequences, sequences cut short or invalid, Windows-1252.
  const std::string input =
      "\xEF\xBB\xBF" "a\r\nb\rc\n\t\f" "caf\xC3\xA9 \xE2\x80\x9C\xE2\x82\xAC\xE2\x80\x9D "
      "\xF0\x9F\x98\x80 \xC3(\xE2\x82 \xED\xA0\x80 \xC0\xAF \xF4\x90\x80\x80 \x93q\x94 \x81"
      "\x00\x1B\x7F\r"s;
  const std::string expected =
      "a\nb\nc\n\t\f" "caf\xE9 \x93\x80\x94 " + Escaped(0x1F600) +
      " \xC3(\xE2\x82 \xED\xA0\x80 \xC0\xAF \xF4?\x80\x80 \x93q\x94 ?" + Escaped(0x2400) +
      Escaped(0x241B) + Escaped(0x2421) + "\n";
  for (std::size_t piece = 1; piece <= input.size(); ++piece) {
    EXPECT_EQ(DecodeInPieces(input, piece), expected) << "pieces of " << piece;
  }
}

TEST(TextDecoder, ByteOrderMarkOnlyAtTheStart) {
  EXPECT_EQ(DecodeInPieces("\xEF\xBB\xBFx\xEF\xBB\xBF", 1), "x" + Escaped(0xFEFF));
  EXPECT_EQ(DecodeInPieces("\xEF\xBB", 1), "\xEF\xBB");
  EXPECT_EQ(DecodeInPieces("", 1), "");
}

TEST(TextDecoder, Utf16InBothOrdersWhateverThePieces) {
  // "A", U+4E2D, CR LF, a lone CR, U+1F600 as a surrogate pair, a lone high surrogate, a lone low
  // one, a tab, then an odd byte at the end.
  const std::vector<std::uint16_t> units = {0x41, 0x4E2D, 0x0D, 0x0A, 0x0D, 0xD83D, 0xDE00,
                                            0xD800, 0x42, 0xDC00, 0x09};
  const std::string expected = "A" + Escaped(0x4E2D) + "\n\n" + Escaped(0x1F600) +
                               Escaped(0xFFFD) + "B" + Escaped(0xFFFD) + "\t" + Escaped(0xFFFD);
  for (bool big : {false, true}) {
    std::string input = big ? "\xFE\xFF" : "\xFF\xFE";
    for (std::uint16_t unit : units) {
      const char high = static_cast<char>(unit >> 8);
      const char low = static_cast<char>(unit & 0xFF);
      input += big ? std::string{high, low} : std::string{low, high};
    }
    input += 'z';
    for (std::size_t piece = 1; piece <= input.size(); ++piece) {
      EXPECT_EQ(DecodeInPieces(input, piece), expected) << (big ? "BE" : "LE") << " " << piece;
    }
  }
}

TEST(TextDecoder, WidthsAndControlSymbols) {
  const struct {
    std::uint32_t code_point;
    std::size_t width;
    std::uint32_t shown;
  } cases[] = {
      {0x4E2D, 2, 0x4E2D},   // CJK ideograph
      {0xFF21, 2, 0xFF21},   // fullwidth A
      {0x0301, 0, 0x0301},   // combining acute
      {0x200B, 0, 0x200B},   // zero width space
      {0x03A9, 1, 0x03A9},   // Greek
      {0x2500, 1, 0x2500},   // box drawing
      {0x0007, 1, 0x2407},   // BEL as its symbol
      {0x007F, 1, 0x2421},   // DEL as its symbol
      {0x0085, 1, 0xFFFD},   // a C1 control
  };
  for (const auto& c : cases) {
    const std::string escape = Escaped(c.code_point);
    const auto* bytes = reinterpret_cast<const unsigned char*>(escape.data());
    ASSERT_TRUE(IsEscape(bytes[0]));
    EXPECT_EQ(EscapeWidth(bytes[0]), c.width) << c.code_point;
    EXPECT_EQ(EscapedCodePoint(bytes), c.shown) << c.code_point;
    for (std::size_t k = 1; k < kEscapeLength; ++k) EXPECT_GE(bytes[k], 0x80);
  }
}

TEST(TextDecoder, WinAnsiOfUnicode) {
  EXPECT_EQ(WinAnsiFromUnicode('A'), 'A');
  EXPECT_EQ(WinAnsiFromUnicode(0x20AC), 0x80);
  EXPECT_EQ(WinAnsiFromUnicode(0x0178), 0x9F);
  EXPECT_EQ(WinAnsiFromUnicode(0xFF), 0xFF);
  for (std::uint32_t none : {0x00u, 0x09u, 0x7Fu, 0x81u, 0x9Fu, 0x100u, 0x3A9u, 0xFFFDu, 0x1F600u}) {
    EXPECT_EQ(WinAnsiFromUnicode(none), kReplacement) << none;
  }
  EXPECT_EQ(UnicodeFromWindows1252(0x80), 0x20ACu);
  EXPECT_EQ(UnicodeFromWindows1252(0x8D), 0xFFFDu);
  EXPECT_EQ(UnicodeFromWindows1252(0xE9), 0xE9u);
}

TEST(Paginator, LinesAndPages) {
  struct Case {
    const char* input;  // decoded stream
    int columns, lines, tab;
    std::vector<std::string> pages;
  };
  const std::vector<Case> cases = {
      {"", 80, 3, 8, {""}},
      {"\n", 80, 3, 8, {""}},
      {"a", 80, 3, 8, {"a"}},
      {"a\n\nb\n", 80, 3, 8, {"a||b"}},
      {"abcdefg\n", 3, 9, 8, {"abc|def|g"}},
      {"abcdef\n", 3, 9, 8, {"abc|def"}},
      {"1\n2\n3\n4\n", 80, 2, 8, {"1|2", "3|4"}},
      {"\f1\n\f\f2", 80, 3, 8, {"1", "", "2"}},
      {"1\n2\n\f3", 80, 2, 8, {"1|2", "3"}},
      {"1\f", 80, 3, 8, {"1"}},
      {"a\tb\tc", 80, 3, 4, {"a   b   c"}},
      {"abcde\tf", 6, 3, 4, {"abcde |f"}},
      {"abcdef\tg", 6, 3, 4, {"abcdef|    g"}},
      {"\t\n", 80, 3, 8, {"        "}},
  };
  for (const Case& c : cases) {
    PageRecorder recorder;
    Paginator paginator(c.columns, c.lines, c.tab, recorder);
    std::string input = c.input;
    paginator.Feed(reinterpret_cast<const unsigned char*>(input.data()), input.size());
    paginator.Finish();
    EXPECT_EQ(recorder.pages, c.pages) << "input: " << c.input;
    EXPECT_EQ(paginator.pages(), c.pages.size());
    EXPECT_EQ(recorder.escaped_lines(), 0) << "input: " << c.input;
  }
}

// Wide characters take two columns and never split; characters of no width stay with the one
// before them, even at the end of a full line. In the cases, '@' stands for a wide character and
// '^' for a combining mark; the stream is fed whole and a byte at a time.
TEST(Paginator, ColumnsOfWideAndZeroWidthCharacters) {
  const struct {
    const char* input;
    int columns;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab@c", 4, {"ab@", "c"}},
      {"abc@", 4, {"abc", "@"}},   // the wide character would start in the last column
      {"@@@", 4, {"@@", "@"}},
      {"abcd^e", 4, {"abcd^", "e"}},  // the mark stays on the full line
      {"a^^b\t@", 8, {"a^^b  @"}},
      {"@", 1, {"@"}},  // wider than the line: alone on it, no empty line before
      {"@a^b", 1, {"@", "a^", "b"}},  // and what follows it starts the next line
      {"@\tb", 1, {"@", " ", "b"}},
  };
  auto expand = [](std::string text) {
    std::string out;
    for (char c : text) {
      out += c == '@' ? Escaped(0x4E2D) : c == '^' ? Escaped(0x0301) : std::string(1, c);
    }
    return out;
  };
  for (const auto& c : cases) {
    std::string expected;
    for (const std::string& line : c.lines) expected += (expected.empty() ? "" : "|") + expand(line);
    const std::string input = expand(c.input);
    for (std::size_t piece : {input.size(), std::size_t{1}}) {
      PageRecorder recorder;
      Paginator paginator(c.columns, 60, 4, recorder);
      for (std::size_t at = 0; at < input.size(); at += piece) {
        const std::string part = input.substr(at, piece);
        paginator.Feed(reinterpret_cast<const unsigned char*>(part.data()), part.size());
      }
      paginator.Finish();
      ASSERT_EQ(recorder.pages.size(), 1u);
      EXPECT_EQ(recorder.pages[0], expected) << c.input << " in pieces of " << piece;
      // The lines with a wide character or a mark are the ones said to hold escapes.
      const auto escaped = std::count_if(c.lines.begin(), c.lines.end(), [](const std::string& l) {
        return l.find_first_of("@^") != std::string::npos;
      });
      EXPECT_EQ(recorder.escaped_lines(), escaped) << c.input << " in pieces of " << piece;
    }
  }
}

TEST(PageLayout, TheThreeLayoutsFitLetterAndA4) {
  struct Case {
    std::vector<std::string> args;
    int columns, lines;
  };
  const std::vector<Case> cases = {
      {{"-c160", "-L", "-s8", "-v7"}, 160, 0},
      {{"-l92", "-c132", "-s6", "-v8"}, 132, 92},
      {{}, 80, 0},
  };
  for (const Case& c : cases) {
    for (PaperSize paper : {kLetter, kA4}) {
      Options options = ParseCommandLine(c.args).options;
      PageLayout layout = ComputeLayout(options, paper);
      const Millipoints width = layout.font_size * kGlyphWidthPerMille * c.columns / 1000;
      EXPECT_EQ(layout.columns, c.columns);
      EXPECT_GE(layout.left, kMinMargin);
      EXPECT_LE(layout.left + width, layout.page_width - kMinMargin);
      const Millipoints usable_height = layout.page_height - 2 * kMinMargin;
      EXPECT_LE(layout.lines_per_page * layout.line_spacing, usable_height);
      if (c.lines != 0) {
        EXPECT_EQ(layout.lines_per_page, c.lines);
      } else {  // as many as fit
        EXPECT_GT((layout.lines_per_page + 1) * layout.line_spacing, usable_height);
      }
      EXPECT_EQ(layout.page_width > layout.page_height, options.landscape);
    }
  }
  // Landscape 160 columns of 8 points need 768 points: A4 has room, letter shrinks the font.
  EXPECT_EQ(ComputeLayout(ParseCommandLine({"-c160", "-L", "-s8"}).options, kA4).font_size, 8000);
  EXPECT_EQ(ComputeLayout(ParseCommandLine({"-c160", "-L", "-s8"}).options, kLetter).font_size,
            7875);
}

TEST(PageLayout, TooManyLinesShrinkSpacingAndFontTogether) {
  PageLayout layout = ComputeLayout(ParseCommandLine({"-l189", "-s8", "-v8"}).options, kLetter);
  EXPECT_EQ(layout.lines_per_page, 189);
  EXPECT_EQ(layout.line_spacing, 4000);  // 756 points for 189 lines
  EXPECT_EQ(layout.font_size, 4000);
}

TEST(PdfSyntax, NumbersDatesAndStrings) {
  EXPECT_EQ(FormatPoints(8000), "8");
  EXPECT_EQ(FormatPoints(7875), "7.875");
  EXPECT_EQ(FormatPoints(594640), "594.64");
  EXPECT_EQ(FormatPoints(-1500), "-1.5");
  EXPECT_EQ(FormatPdfDate(0), "D:19700101000000Z");
  EXPECT_EQ(FormatPdfDate(951782400), "D:20000229000000Z");
  EXPECT_EQ(FormatPdfDate(1700000000), "D:20231114221320Z");
  EXPECT_EQ(FormatTextString("a (b) \\c"), "(a \\(b\\) \\\\c)");
  EXPECT_EQ(FormatTextString("\xC3\xA9\xF0\x9F\x98\x80"), "<FEFF00E9D83DDE00>");
  EXPECT_EQ(FormatTextString("\xE9t\xE9"), "<FEFF00E9007400E9>");
}

}  // namespace
}  // namespace pageout::converter
