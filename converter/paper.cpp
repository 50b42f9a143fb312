/*
 * Maps paper names to sizes and picks the system's default from an ordered list of settings.
 * ChooseDefaultPaper trims each setting, taking a file's first line that is not blank or a comment
 * through ConfiguredName, and looks the name up in kNamedPapers regardless of case. The first
 * known name wins. Each unknown name met before it becomes a warning that names the final choice.
 * PaperName reads the same table the other way and returns the first entry whose dimensions are
 * equal.
 */
#include "converter/paper.h"

#include <array>
#include <cctype>
#include <string>

namespace pageout::converter {
namespace {

struct NamedPaper {
  std::string_view name;
  PaperSize size;
};

// The names Debian's paper configuration uses for the common sizes.
constexpr std::array<NamedPaper, 10> kNamedPapers{{
    {"letter", kLetter},
    {"a4", kA4},
    {"a3", kA3},
    {"a5", {420000, 595000}},
    {"b5", {499000, 709000}},
    {"legal", kLegal},
    {"executive", {522000, 756000}},
    {"tabloid", {792000, 1224000}},
    {"ledger", {1224000, 792000}},
    {"halfletter", {396000, 612000}},
}};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// A name as a warning line shows it: control characters, which could move the cursor or end the
// line, print as '?'.
std::string Shown(std::string_view name) {
  std::string shown;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  return shown;
}

}  // namespace

std::optional<PaperSize> PaperByName(std::string_view name) {
  name = Trim(name);
  std::string lower;
  for (char c : name) {
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  for (const NamedPaper& paper : kNamedPapers) {
    // Matches only after trimming and lowering, so " A4\n" finds "a4", but "a4 paper" finds
    // nothing.
    if (paper.name == lower) return paper.size;
  }
  return std::nullopt;
}

std::string_view PaperName(PaperSize size) {
  for (const NamedPaper& paper : kNamedPapers) {
    if (paper.size == size) return paper.name;
  }
  return {};
}

std::string_view ConfiguredName(std::string_view contents) {
  while (!contents.empty()) {
    std::size_t end = contents.find('\n');
    std::string_view line = Trim(contents.substr(0, end));
    // With no newline left, `contents` becomes empty, so this line is the last one looked at.
    contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    return line;
  }
  return {};
}

DefaultPaper ChooseDefaultPaper(const std::vector<PaperSetting>& settings) {
  DefaultPaper chosen{kLetter, {}};
  std::vector<std::string> unknown;  // the settings passed over, as the warnings name them
  for (const PaperSetting& setting : settings) {
    const std::string_view name =
        Trim(setting.file ? ConfiguredName(setting.value) : setting.value);
    // A setting that names nothing gives no warning, and the next setting is tried.
    if (name.empty()) continue;
    if (std::optional<PaperSize> size = PaperByName(name)) {
      chosen.size = *size;
      // Later settings are never read, so only the unknown names before this one are warned about.
      break;
    }
    unknown.push_back("'" + Shown(name) + "' in " + Shown(setting.origin));
  }
  // The warnings are built after the loop because each one names the size finally chosen. That
  // size is kLetter or an entry of the table, so its name is never empty.
  for (const std::string& what : unknown) {
    chosen.warnings.push_back("text2pdf: unknown paper size " + what + "; using " +
                              std::string(PaperName(chosen.size)));
  }
  return chosen;
}

}  // namespace pageout::converter
