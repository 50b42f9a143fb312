// The POSIX font service: fontconfig. Its match for "monospace" is the primary font (the next
// monospaced fonts of the sorted list stand in for a match that cannot serve); its list of
// all fonts sorted by closeness to "monospace" (trimmed to those that add characters) gives, for a
// character, the fonts that have it, in that order.
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "converter/font_source.h"

namespace pageout::converter {
namespace {

bool ReadFontFile(const std::string& path, FontBytes* bytes, std::string* reason) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  const std::uint64_t size =
      fstat(fileno(file), &info) == 0 && info.st_size > 0 ? std::uint64_t(info.st_size) : 0;
  int error = 0;
  FontBytes data = ReadWholeFile(size, [&](char* room, std::size_t room_size) {
    const std::size_t count = std::fread(room, 1, room_size, file);
    if (count == 0 && std::ferror(file)) {
      error = errno;
      return std::int64_t{-1};
    }
    return std::int64_t(count);
  });
  std::fclose(file);
  if (!data) {
    *reason = std::strerror(error);
    return false;
  }
  *bytes = std::move(data);
  return true;
}

class FontconfigSystem final : public FontSystem {
 public:
  FontconfigSystem() {
    config_ = FcInitLoadConfigAndFonts();
    if (!config_) return;
    pattern_ = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
    FcConfigSubstitute(config_, pattern_, FcMatchPattern);
    FcDefaultSubstitute(pattern_);
    FcResult result;
    sorted_ = FcFontSort(config_, pattern_, FcTrue, nullptr, &result);
  }
  ~FontconfigSystem() override {
    if (sorted_) FcFontSetDestroy(sorted_);
    if (pattern_) FcPatternDestroy(pattern_);
    if (config_) FcConfigDestroy(config_);
  }

  std::vector<FontLocation> Primary() override {
    std::vector<FontLocation> fonts;
    if (!config_) return fonts;
    FcResult result;
    FcPattern* match = FcFontMatch(config_, pattern_, &result);
    if (match) {
      if (auto location = LocationOf(match)) fonts.push_back(*location);
      FcPatternDestroy(match);
    }
    // Should the match be a font that cannot serve (a bitmap font, for instance), the next
    // monospaced outline fonts of the sorted list.
    for (int i = 0; sorted_ && i < sorted_->nfont && fonts.size() < 4; ++i) {
      FcPattern* font = sorted_->fonts[i];
      int spacing = FC_PROPORTIONAL;
      FcBool outline = FcFalse;
      if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch &&
          spacing == FC_MONO && FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch &&
          outline) {
        auto location = LocationOf(font);
        if (location && std::find(fonts.begin(), fonts.end(), *location) == fonts.end()) {
          fonts.push_back(*location);
        }
      }
    }
    return fonts;
  }

  std::vector<FontLocation> Fallbacks(char32_t code_point) override {
    std::vector<FontLocation> fonts;
    if (!sorted_) return fonts;
    for (int i = 0; i < sorted_->nfont; ++i) {
      FcPattern* font = sorted_->fonts[i];
      FcCharSet* charset = nullptr;
      FcBool outline = FcFalse;
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
          !FcCharSetHasChar(charset, code_point) ||
          FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) {
        continue;
      }
      if (auto location = LocationOf(font)) fonts.push_back(*location);
      // The chooser takes the first that it can open; a few spares cover a damaged file.
      if (fonts.size() == 4) break;
    }
    return fonts;
  }

  bool Load(const FontLocation& location, LoadedFont* font, std::string* reason) override {
    font->name = location.name;
    font->index = location.index;
    // The faces of one collection share its bytes.
    for (const auto& [path, bytes] : files_) {
      if (path == location.name) {
        if (auto shared = bytes.lock()) {
          font->bytes = shared;
          return true;
        }
      }
    }
    if (!ReadFontFile(location.name, &font->bytes, reason)) return false;
    files_.emplace_back(location.name, font->bytes);
    return true;
  }

  bool ReadFile(const std::string& path, FontBytes* bytes, std::string* reason) override {
    return ReadFontFile(path, bytes, reason);
  }

 private:
  static std::optional<FontLocation> LocationOf(FcPattern* font) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    // The high half of the index names a named instance of a variable font; the face is the low.
    return FontLocation{reinterpret_cast<const char*>(file), unsigned(index) & 0xffff};
  }

  FcConfig* config_ = nullptr;
  FcPattern* pattern_ = nullptr;
  FcFontSet* sorted_ = nullptr;
  std::vector<std::pair<std::string, std::weak_ptr<const std::string>>> files_;
};

}  // namespace

std::unique_ptr<FontSystem> MakeSystemFontSystem() { return std::make_unique<FontconfigSystem>(); }

}  // namespace pageout::converter
