// The Win32 font service: GDI. A font is chosen by family name (CreateFontIndirect); GetTextFace
// tells whether GDI gave that family or substituted another. The bytes come from GetFontData: the
// whole collection for a face of a .ttc, whose face is then found by its 'name' table.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>

#include "converter/font_source.h"

namespace pageout::converter {
namespace {

// Monospaced families, best first; the last three are those that Wine finds among the host's
// fonts.
const wchar_t* const kPrimaryFamilies[] = {L"Consolas",         L"Courier New",
                                           L"Lucida Console",   L"DejaVu Sans Mono",
                                           L"Liberation Mono",  L"Noto Sans Mono"};
// Families that cover other scripts, tried before the rest of the installed families.
const wchar_t* const kFallbackFamilies[] = {
    L"MS Gothic",   L"Yu Gothic",       L"SimSun",     L"Microsoft YaHei", L"Malgun Gothic",
    L"Segoe UI Symbol", L"Segoe UI",    L"Nirmala UI", L"Ebrima",          L"Gadugi",
    L"Microsoft JhengHei", L"Segoe UI Emoji", L"Noto Sans CJK JP", L"DejaVu Sans"};

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(std::size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), n, nullptr,
                        nullptr);
  }
  return utf8;
}

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", n);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : Utf8(message);
}

// GetFontData takes a table tag with its first letter in the low byte.
DWORD GdiTag(const char (&t)[5]) {
  return DWORD(std::uint8_t(t[0])) | DWORD(std::uint8_t(t[1])) << 8 |
         DWORD(std::uint8_t(t[2])) << 16 | DWORD(std::uint8_t(t[3])) << 24;
}

int CALLBACK CollectFamily(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type,
                           LPARAM context) {
  const auto* extended = reinterpret_cast<const NEWTEXTMETRICEXW*>(metrics);
  const bool outline = (type & TRUETYPE_FONTTYPE) != 0 ||
                       (extended->ntmTm.ntmFlags & (NTM_PS_OPENTYPE | NTM_TT_OPENTYPE)) != 0;
  // '@' names the same family turned for vertical writing.
  if (outline && font->lfFaceName[0] != L'@') {
    auto* families = reinterpret_cast<std::vector<std::pair<std::wstring, bool>>*>(context);
    const std::wstring name = font->lfFaceName;
    const bool fixed = (font->lfPitchAndFamily & 3) == FIXED_PITCH;
    if (std::none_of(families->begin(), families->end(),
                     [&](const auto& known) { return known.first == name; })) {
      families->emplace_back(name, fixed);
    }
  }
  return 1;
}

class GdiFontSystem final : public FontSystem {
 public:
  GdiFontSystem() : dc_(CreateCompatibleDC(nullptr)) {}
  ~GdiFontSystem() override {
    if (dc_) {
      SelectObject(dc_, GetStockObject(SYSTEM_FONT));
      DeleteDC(dc_);
    }
    for (auto& [name, font] : fonts_) {
      if (font) DeleteObject(font);
    }
  }

  std::vector<FontLocation> Primary() override {
    std::vector<FontLocation> fonts;
    for (const wchar_t* family : kPrimaryFamilies) {
      if (Select(family)) fonts.push_back({Utf8(family), 0});
    }
    // Then any monospaced family installed.
    for (const auto& [family, fixed] : Families()) {
      if (fixed && Select(family)) fonts.push_back({Utf8(family), 0});
    }
    return fonts;
  }

  std::vector<FontLocation> Fallbacks(char32_t code_point) override {
    std::vector<FontLocation> fonts;
    auto consider = [&](const std::wstring& family) {
      if (fonts.size() < 4 && Select(family) && Has(code_point)) {
        const FontLocation location{Utf8(family), 0};
        if (std::find(fonts.begin(), fonts.end(), location) == fonts.end()) {
          fonts.push_back(location);
        }
      }
    };
    for (const wchar_t* family : kFallbackFamilies) consider(family);
    for (const auto& [family, fixed] : Families()) consider(family);
    return fonts;
  }

  bool Load(const FontLocation& location, LoadedFont* font, std::string* reason) override {
    const std::wstring family = Wide(location.name);
    if (!Select(family)) {
      *reason = "the font is not installed";
      return false;
    }
    font->name = location.name;
    // A face of a collection: the whole collection, and the face whose 'name' table GDI gives.
    const DWORD collection = GetFontData(dc_, GdiTag("ttcf"), 0, nullptr, 0);
    const bool is_collection = collection != GDI_ERROR && collection > 0;
    std::string bytes;
    if (!Data(is_collection ? GdiTag("ttcf") : 0, &bytes)) {
      *reason = "its data cannot be read";
      return false;
    }
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    font->index = 0;
    if (is_collection) {
      std::string name_table;
      const int index = Data(GdiTag("name"), &name_table)
                            ? FaceIndexWithTable(shared, FontTag("name"), name_table)
                            : -1;
      if (index < 0) {
        *reason = "its face cannot be found in its collection";
        return false;
      }
      font->index = unsigned(index);
    }
    font->bytes = std::move(shared);
    return true;
  }

  bool ReadFile(const std::string& path, FontBytes* bytes, std::string* reason) override {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      *reason = SystemMessage(GetLastError());
      return false;
    }
    LARGE_INTEGER size{};
    DWORD error = 0;
    FontBytes data = ReadWholeFile(
        GetFileSizeEx(file, &size) && size.QuadPart > 0 ? std::uint64_t(size.QuadPart) : 0,
        [&](char* room, std::size_t room_size) {
          DWORD count = 0;
          const DWORD asked = DWORD(std::min<std::size_t>(room_size, MAXDWORD));
          if (!::ReadFile(file, room, asked, &count, nullptr)) {
            error = GetLastError();
            return std::int64_t{-1};
          }
          return std::int64_t(count);
        });
    CloseHandle(file);
    if (!data) {
      *reason = SystemMessage(error);
      return false;
    }
    *bytes = std::move(data);
    return true;
  }

 private:
  // Selects the family into the device context; false when GDI would substitute another family
  // for it (it is not installed).
  bool Select(const std::wstring& family) {
    if (!dc_ || family.empty() || family.size() >= LF_FACESIZE) return false;
    auto known = fonts_.find(family);
    if (known == fonts_.end()) {
      LOGFONTW request{};
      request.lfHeight = -1000;
      request.lfCharSet = DEFAULT_CHARSET;
      request.lfOutPrecision = OUT_TT_ONLY_PRECIS;
      std::wmemcpy(request.lfFaceName, family.c_str(), family.size());
      HFONT font = CreateFontIndirectW(&request);
      if (font) {
        wchar_t chosen[LF_FACESIZE] = {};
        const HGDIOBJ previous = SelectObject(dc_, font);
        const bool same = previous && GetTextFaceW(dc_, LF_FACESIZE, chosen) > 0 &&
                          _wcsicmp(chosen, family.c_str()) == 0;
        if (!same) {
          SelectObject(dc_, GetStockObject(SYSTEM_FONT));
          DeleteObject(font);
          font = nullptr;
        }
      }
      known = fonts_.emplace(family, font).first;
    }
    return known->second && SelectObject(dc_, known->second) != nullptr;
  }

  // Whether the selected font has the character: GetGlyphIndicesW answers for the first 64K
  // characters; beyond them the font's own character map does.
  bool Has(char32_t code_point) {
    if (code_point < 0x10000 && (code_point < 0xd800 || code_point > 0xdfff)) {
      const wchar_t c = wchar_t(code_point);
      WORD glyph = 0xffff;
      return GetGlyphIndicesW(dc_, &c, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == 1 &&
             glyph != 0xffff && glyph != 0;
    }
    std::string cmap, maxp;
    return Data(GdiTag("cmap"), &cmap) && Data(GdiTag("maxp"), &maxp) &&
           CmapHasCodePoint(cmap, maxp, code_point);
  }

  // A table of the selected font (0: the whole font file).
  bool Data(DWORD table, std::string* bytes) {
    const DWORD size = GetFontData(dc_, table, 0, nullptr, 0);
    if (size == GDI_ERROR || size == 0) return false;
    bytes->assign(size, '\0');
    return GetFontData(dc_, table, 0, bytes->data(), size) == size;
  }

  const std::vector<std::pair<std::wstring, bool>>& Families() {
    if (!enumerated_ && dc_) {
      enumerated_ = true;
      LOGFONTW all{};
      all.lfCharSet = DEFAULT_CHARSET;
      EnumFontFamiliesExW(dc_, &all, CollectFamily, reinterpret_cast<LPARAM>(&families_), 0);
    }
    return families_;
  }

  HDC dc_;
  std::map<std::wstring, HFONT> fonts_;  // families asked for; null: not installed
  bool enumerated_ = false;
  std::vector<std::pair<std::wstring, bool>> families_;  // installed, with whether monospaced
};

}  // namespace

std::unique_ptr<FontSystem> MakeSystemFontSystem() { return std::make_unique<GdiFontSystem>(); }

}  // namespace pageout::converter
