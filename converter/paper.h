// Paper sizes: the named sizes and the choice of the system's default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pageout::converter {

// Portrait dimensions in thousandths of a point.
struct PaperSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const PaperSize&, const PaperSize&) = default;
};

inline constexpr PaperSize kLetter{612000, 792000};
inline constexpr PaperSize kLegal{612000, 1008000};
inline constexpr PaperSize kA4{595000, 842000};
inline constexpr PaperSize kA3{842000, 1191000};

// The size called `name` in the paper configuration ("a4", "Letter", "legal", ...; case and
// surrounding blanks do not matter), or nullopt for a name we do not know.
std::optional<PaperSize> PaperByName(std::string_view name);

// The paper configuration's name of a size ("a4"), or "" for a size that has none.
std::string_view PaperName(PaperSize size);

// The name in the contents of a paper configuration file: its first line that is neither empty
// nor a comment ("#"), without surrounding blanks; "" when there is no such line.
std::string_view ConfiguredName(std::string_view contents);

// One place where the system's default paper may be set, as the host read it.
struct PaperSetting {
  std::string origin;  // where it was read, as a warning names it: "PAPERSIZE", "/etc/papersize"
  std::string value;   // the variable's value, or the contents of the configuration file
  bool file = false;   // `value` is a configuration file's contents (see ConfiguredName)
};

struct DefaultPaper {
  PaperSize size;
  // One line (without the newline) for each setting that was asked and names no size we know,
  // e.g. "text2pdf: unknown paper size 'b9' in PAPERSIZE; using letter".
  std::vector<std::string> warnings;
};

// The size named by the first setting, in order, that names one we know; letter when none does.
// A setting that names nothing (an empty variable, a file of comments) is passed over in silence.
DefaultPaper ChooseDefaultPaper(const std::vector<PaperSetting>& settings);

// The settings of this system, in the order they are asked: the PAPERSIZE variable, then on POSIX
// the file named by PAPERCONF and /etc/papersize, on Win32 the user's regional settings.
std::vector<PaperSetting> SystemPaperSettings();

}  // namespace pageout::converter
