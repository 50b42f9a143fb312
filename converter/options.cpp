/*
 * Parses text2pdf's command line, and builds its usage text and error lines, all from the rows of
 * kOptionTable. ParseCommandLine turns plain arguments into input names and matches an option
 * first as a whole word, then by its first two characters. An option's value is attached to it or
 * is the next argument. ReadValue checks the value against the row's kind and range, and the row's
 * apply then writes it into the ParseResult. UsageText and the error lines show each row's range
 * through RangeText, so a limit changed in the table shows everywhere.
 */
#include "converter/options.h"

#include <array>
#include <cctype>
#include <string>

#ifndef PAGEOUT_VERSION
// Used by VersionText when the build defines no version.
#define PAGEOUT_VERSION "0"
#endif

namespace pageout::converter {
namespace {

// Error appends this to every error line.
constexpr std::string_view kHint = "; try 'text2pdf --help'";

constexpr int kMaxColumns = 1000;
constexpr int kMaxLines = 1000;
constexpr int kMaxTabWidth = 100;
// 1000 points, that is 1,000,000 millipoints.
constexpr Millipoints kMaxFontSize = 1000 * kPoint;
// A page between one inch and the largest size PDF readers accept (200 inches).
constexpr Millipoints kMinPageSide = 72 * kPoint;
constexpr Millipoints kMaxPageSide = 14400 * kPoint;
// A line may be as tall as the largest page: the layout then shrinks it to the page it has.
constexpr Millipoints kMaxLineSpacing = kMaxPageSide;

struct FaceName {
  std::string_view name;
  FontFace face;
};

// Listed in this order in the usage text and the error lines. FontName falls back to the first
// entry.
constexpr std::array<FaceName, 4> kFaces{{
    {"Courier", FontFace::kCourier},
    {"Courier-Bold", FontFace::kCourierBold},
    {"Courier-Oblique", FontFace::kCourierOblique},
    {"Courier-BoldOblique", FontFace::kCourierBoldOblique},
}};

// What follows an option's letter.
enum class Takes {
  kNothing,  // a whole word: "-L", "-letter", "--help"
  kCount,    // a whole number, min to max
  kPoints,   // points with up to three decimals, min to max in millipoints
  kFace,     // one of kFaces, in any case
  kFile,     // a file name, "-" for standard output
};

// Only the field that fits the row's Takes is filled; ReadValue always sets `text`.
struct Value {
  std::int64_t number = 0;  // a count, or millipoints
  FontFace face = FontFace::kCourier;
  std::string_view text;
};

struct OptionRow {
  std::string_view name;  // as typed, without the value: "-c", "-L", "-letter", "--help"
  Takes takes;
  bool any_case;  // a whole word read in any case
  std::int64_t min;
  std::int64_t max;
  std::string_view shown;  // in the usage text: "-cN", "-o FILE"
  // The usage text's description, with the valid range or names in place of "%"; empty: the
  // option is described on one line with the next one.
  std::string_view help;
  // Null only in the "--" row, which ParseCommandLine takes as the end of the options.
  void (*apply)(ParseResult& result, const Value& value);
};

// The option set: the parser, the usage text and the error lines all come from here. Whole words
// are matched before letters with values, so that "-letter" is no -l with the value "etter".
constexpr std::array<OptionRow, 20> kOptionTable{{
    {"-L", Takes::kNothing, false, 0, 0, "-L", "landscape",
     [](ParseResult& r, const Value&) { r.options.landscape = true; }},
    {"-c", Takes::kCount, false, 1, kMaxColumns, "-cN",
     "characters per line, % (default 80); longer lines wrap",
     [](ParseResult& r, const Value& v) { r.options.columns = static_cast<int>(v.number); }},
    {"-l", Takes::kCount, false, 1, kMaxLines, "-lN",
     "lines per page, % (default: as many as fit)",
     [](ParseResult& r, const Value& v) { r.options.lines = static_cast<int>(v.number); }},
    {"-s", Takes::kPoints, false, 1, kMaxFontSize, "-sN",
     "font size in points, % (default 10; smaller when a line would not fit)",
     [](ParseResult& r, const Value& v) { r.options.font_size = v.number; }},
    {"-v", Takes::kPoints, false, 1, kMaxLineSpacing, "-vN",
     "line spacing in points, % (default 1.2 times the font size)",
     [](ParseResult& r, const Value& v) { r.options.line_spacing = v.number; }},
    {"-t", Takes::kCount, false, 1, kMaxTabWidth, "-tN", "tab width, % (default 8)",
     [](ParseResult& r, const Value& v) { r.options.tab_width = static_cast<int>(v.number); }},
    {"-A4", Takes::kNothing, true, 0, 0, "-A4", "",
     [](ParseResult& r, const Value&) { r.options.paper = kA4; }},
    {"-A3", Takes::kNothing, true, 0, 0, "-A3", "",
     [](ParseResult& r, const Value&) { r.options.paper = kA3; }},
    {"-letter", Takes::kNothing, true, 0, 0, "-letter", "",
     [](ParseResult& r, const Value&) { r.options.paper = kLetter; }},
    {"-legal", Takes::kNothing, true, 0, 0, "-legal",
     "paper size, in any case (default: the system's paper size, else letter)",
     [](ParseResult& r, const Value&) { r.options.paper = kLegal; }},
    {"-x", Takes::kPoints, false, kMinPageSide, kMaxPageSide, "-xN", "",
     [](ParseResult& r, const Value& v) { r.options.page_width = v.number; }},
    {"-y", Takes::kPoints, false, kMinPageSide, kMaxPageSide, "-yN",
     "page width and height in points, %",
     [](ParseResult& r, const Value& v) { r.options.page_height = v.number; }},
    {"-f", Takes::kFace, false, 0, 0, "-fNAME", "font: %",
     [](ParseResult& r, const Value& v) { r.options.font = v.face; }},
    {"-F", Takes::kFile, false, 0, 0, "-F FILE",
     "draw the text from the font FILE (FILE:N for face N of a collection) before the system's "
     "fonts; repeatable",
     [](ParseResult& r, const Value& v) { r.options.font_files.emplace_back(v.text); }},
    {"-o", Takes::kFile, false, 0, 0, "-o FILE",
     "write the PDF to FILE instead of standard output; FILE is replaced when the document is "
     "complete",
     [](ParseResult& r, const Value& v) {
       // "-o -" stores an empty name, which Options reads as standard output.
       r.options.output = v.text == "-" ? std::string() : std::string(v.text);
     }},
    {"-h", Takes::kNothing, false, 0, 0, "-h", "",
     [](ParseResult& r, const Value&) { r.outcome = ParseOutcome::kHelp; }},
    {"--help", Takes::kNothing, false, 0, 0, "--help", "show this text",
     [](ParseResult& r, const Value&) { r.outcome = ParseOutcome::kHelp; }},
    {"-V", Takes::kNothing, false, 0, 0, "-V", "",
     [](ParseResult& r, const Value&) { r.outcome = ParseOutcome::kVersion; }},
    {"--version", Takes::kNothing, false, 0, 0, "--version", "show the version",
     [](ParseResult& r, const Value&) { r.outcome = ParseOutcome::kVersion; }},
    // Not listed in the usage text: "--" ends the options.
    {"--", Takes::kNothing, false, 0, 0, "", "", nullptr},
}};

// Casting to unsigned char keeps std::tolower away from negative values, which it does not accept.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// No sign and no spaces; leading zeros are read ("007" is 7). Nine digits at most keep the value
// far inside int64; ReadValue checks the range.
std::optional<std::int64_t> ParseCount(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<FontFace> ParseFace(std::string_view text) {
  for (const FaceName& face : kFaces) {
    if (EqualsIgnoringCase(text, face.name)) return face.face;
  }
  return std::nullopt;
}

// Millipoints as points, "0.001", "14400".
std::string PointsText(Millipoints value) {
  std::string text = std::to_string(value / kPoint);
  if (Millipoints fraction = value % kPoint; fraction != 0) {
    std::string digits = std::to_string(kPoint + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// What an option takes, as the usage text and the error lines name it: "1 to 1000".
std::string RangeText(const OptionRow& row) {
  switch (row.takes) {
    case Takes::kCount:
      return std::to_string(row.min) + " to " + std::to_string(row.max);
    case Takes::kPoints:
      return PointsText(row.min) + " to " + PointsText(row.max);
    case Takes::kFace: {
      std::string names;
      for (std::size_t i = 0; i < kFaces.size(); ++i) {
        if (i > 0) names += i + 1 == kFaces.size() ? " or " : ", ";
        names += kFaces[i].name;
      }
      return names;
    }
    case Takes::kFile:
      return "a file name";
    case Takes::kNothing:
      break;
  }
  return {};
}

std::string ValueText(const OptionRow& row) {
  // Example: "-s" gives "1 to 1000 points".
  return RangeText(row) + (row.takes == Takes::kPoints ? " points" : "");
}

// The words of `text` in lines of at most kUsageWidth columns, the lines after the first indented
// to `indent`, as the first one is; each line ends with a newline.
constexpr std::size_t kUsageWidth = 79;
// The caller has already placed the first line at `indent`, so `column` starts there. A word that
// does not fit on an empty line is put there anyway. Example: at column 75, a 7-letter word needs
// 75 + 1 + 7 = 83 > 79, so it starts a new line indented 17.
std::string Wrapped(std::string_view text, std::size_t indent) {
  std::string lines;
  std::size_t column = indent;
  while (!text.empty()) {
    std::size_t end = text.find(' ');
    std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (column > indent && column + 1 + word.size() > kUsageWidth) {
      lines += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      lines += ' ';
      ++column;
    }
    lines += word;
    column += word.size();
  }
  return lines + "\n";
}

ParseResult Error(std::string text) {
  ParseResult result;
  result.outcome = ParseOutcome::kError;
  result.error = "text2pdf: " + std::move(text) + std::string(kHint);
  return result;
}

// Only rows without a value are matched, in table order. any_case rows let "-a4" match "-A4"; the
// rest must match exactly.
const OptionRow* FindWholeWord(std::string_view arg) {
  for (const OptionRow& row : kOptionTable) {
    if (row.takes != Takes::kNothing) continue;
    if (row.any_case ? EqualsIgnoringCase(arg, row.name) : arg == row.name) return &row;
  }
  return nullptr;
}

// Rejects "--..." here, so an unknown long word ends in the unknown option error. "-F" and "-f"
// differ, because the comparison keeps case.
const OptionRow* FindLetter(std::string_view arg) {
  if (arg.size() < 2 || arg[1] == '-') return nullptr;
  for (const OptionRow& row : kOptionTable) {
    if (row.takes != Takes::kNothing && arg.substr(0, 2) == row.name) return &row;
  }
  return nullptr;
}

// Reads the value of an option that takes one; false when it is not one the option takes.
bool ReadValue(const OptionRow& row, std::string_view text, Value* value) {
  value->text = text;
  switch (row.takes) {
    case Takes::kCount: {
      std::optional<std::int64_t> count = ParseCount(text);
      // The range is checked after parsing, so "0" for -c is refused as out of range.
      if (!count || *count < row.min || *count > row.max) return false;
      value->number = *count;
      return true;
    }
    case Takes::kPoints: {
      std::optional<Millipoints> points = ParsePoints(text);
      if (!points || *points < row.min || *points > row.max) return false;
      value->number = *points;
      return true;
    }
    case Takes::kFace: {
      std::optional<FontFace> face = ParseFace(text);
      if (!face) return false;
      value->face = *face;
      return true;
    }
    case Takes::kFile:
      // An empty value, as in -o "", is refused.
      return !text.empty();
    case Takes::kNothing:
      break;
  }
  return true;
}

}  // namespace

// Falls back to the first face when `face` has no entry.
std::string_view FontName(FontFace face) {
  for (const FaceName& entry : kFaces) {
    if (entry.face == face) return entry.name;
  }
  return kFaces[0].name;
}

// Example: "6.5" reads 6, then "5" at scale 100, giving 6000 + 500 = 6500. "6." gives 6000 and
// ".5" gives 500; a lone "." is refused. Twelve characters at most keep whole * kPoint within
// int64.
std::optional<Millipoints> ParsePoints(std::string_view text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  Millipoints whole = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    whole = whole * 10 + (text[i] - '0');
  }
  Millipoints fraction = 0;
  if (i < text.size()) {
    std::string_view decimals = text.substr(i + 1);
    if (decimals.empty() && i == 0) return std::nullopt;
    if (decimals.size() > 3) return std::nullopt;
    Millipoints scale = 100;
    for (char c : decimals) {
      if (c < '0' || c > '9') return std::nullopt;
      fraction += (c - '0') * scale;
      scale /= 10;
    }
  }
  return whole * kPoint + fraction;
}

// A later option overwrites an earlier one, except -F, which adds a file each time.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult result;
  std::vector<std::string> operands;
  bool options_ended = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and any word without a leading '-' are operands, and so is every argument after
    // "--".
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg == "-" ? std::string() : arg);
      continue;
    }
    if (const OptionRow* row = FindWholeWord(arg)) {
      if (row->apply == nullptr) {
        options_ended = true;
        continue;
      }
      row->apply(result, Value{});
      // Help and version return at once, so "-h -zzz" prints the usage, while "-zzz -h" is an
      // error.
      if (result.outcome != ParseOutcome::kRun) return result;
      continue;
    }
    const OptionRow* row = FindLetter(arg);
    if (row == nullptr) return Error("unknown option '" + arg + "'");
    std::string text;
    if (arg.size() > 2) {
      text = arg.substr(2);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like: "-o -" is standard output, and "-c -5"
      // is refused by ReadValue.
      text = args[++i];
    } else {
      return Error("option " + std::string(row->name) + " needs a value: " + ValueText(*row));
    }
    Value value;
    if (!ReadValue(*row, text, &value)) {
      return Error(std::string(row->name) + " takes " + ValueText(*row) + ", not '" + text +
                   "'");
    }
    row->apply(result, value);
  }

  // Operands replace the default single standard input; with none, that default stays.
  if (!operands.empty()) result.options.inputs = std::move(operands);
  return result;
}

// Rows with empty help only add their names, joined by ", ", until a row with help prints them all
// on one line with its description.
std::string UsageText() {
  std::string text =
      "Usage: text2pdf [options] [file...]\n"
      "Converts plain text files (standard input when there is none, or for \"-\") into\n"
      "one PDF document written to standard output; each file starts on a new page.\n"
      "\n";
  constexpr std::size_t kDescriptionColumn = 17;
  std::string names;
  for (const OptionRow& row : kOptionTable) {
    // The "--" row has no shown text, so it stays out of the usage text.
    if (row.shown.empty()) continue;
    names += (names.empty() ? "  " : ", ") + std::string(row.shown);
    if (row.help.empty()) continue;
    std::string help(row.help);
    if (std::size_t at = help.find('%'); at != std::string::npos) {
      help.replace(at, 1, RangeText(row));
    }
    // Names plus two spaces past column 17 push the description to the next line. Example: "  -A4,
    // -A3, -letter, -legal" is 28 characters; "  -cN" is padded out to column 17.
    if (names.size() + 2 > kDescriptionColumn) {
      names += "\n";
      names.append(kDescriptionColumn, ' ');
    } else {
      names.append(kDescriptionColumn - names.size(), ' ');
    }
    text += names + Wrapped(help, kDescriptionColumn);
    names.clear();
  }
  text +=
      "\n"
      "Values attach to their letter (-c132) or follow as the next argument (-c 132).\n"
      "The text is read as UTF-8, or as Windows-1252 where it is not valid UTF-8.\n";
  return text;
}

std::string VersionText() { return "text2pdf " PAGEOUT_VERSION "\n"; }

}  // namespace pageout::converter
