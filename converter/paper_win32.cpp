#include <windows.h>

#include <cstdlib>
#include <string>

#include "converter/paper.h"

namespace pageout::converter {
namespace {

// The variable's value as UTF-8; nullopt when it is not set.
std::optional<std::string> Variable(const wchar_t* name) {
  DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
  if (length == 0) return std::nullopt;
  std::wstring wide(length, L'\0');
  length = GetEnvironmentVariableW(name, wide.data(), length);
  wide.resize(length);
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string value(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), value.data(),
                        size, nullptr, nullptr);
  }
  return value;
}

// The paper configuration's name of a DMPAPER_* number; "" for one that has none.
const char* LocalePaperName(int number) {
  switch (number) {
    case DMPAPER_LETTER: return "letter";
    case DMPAPER_LEGAL: return "legal";
    case DMPAPER_A4: return "a4";
    case DMPAPER_A3: return "a3";
    case DMPAPER_A5: return "a5";
    case DMPAPER_EXECUTIVE: return "executive";
    case DMPAPER_TABLOID: return "tabloid";
    case DMPAPER_LEDGER: return "ledger";
    default: return "";
  }
}

}  // namespace

// The PAPERSIZE variable, as on POSIX, then the user's regional settings: LOCALE_IPAPERSIZE holds
// the DMPAPER_* number of the default paper as text. A number without a name of ours leaves the
// choice to letter without a warning, since the user did not write it.
std::vector<PaperSetting> SystemPaperSettings() {
  std::vector<PaperSetting> settings;
  if (std::optional<std::string> name = Variable(L"PAPERSIZE")) {
    settings.push_back({"PAPERSIZE", std::move(*name), false});
  }
  char value[8] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IPAPERSIZE, value, sizeof value) > 0) {
    settings.push_back({"the regional settings", LocalePaperName(std::atoi(value)), false});
  }
  return settings;
}

}  // namespace pageout::converter
