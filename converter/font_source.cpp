#include "converter/font_source.h"

#include <algorithm>

namespace pageout::converter {

UserFont ParseUserFont(std::string_view argument) {
  const std::size_t colon = argument.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == argument.size() ||
      argument.size() - colon - 1 > 9) {
    return {std::string(argument), 0};
  }
  unsigned index = 0;
  for (char c : argument.substr(colon + 1)) {
    if (c < '0' || c > '9') return {std::string(argument), 0};
    index = index * 10 + unsigned(c - '0');
  }
  return {std::string(argument.substr(0, colon)), index};
}

FontBytes ReadWholeFile(std::uint64_t size,
                        const std::function<std::int64_t(char* room, std::size_t room_size)>& read) {
  // The bytes go straight into room of the file's size, and one byte more to see the end without
  // growing: appended piece by piece, a collection of 20 MB would be copied over and over as the
  // string grows, which costs more than the rest of a short document. Beyond 256 MB, which no
  // font is near, the room grows as the file is read, as it does for a file that grows meanwhile.
  constexpr std::uint64_t kMostReserved = std::uint64_t{256} << 20;
  auto data = std::make_shared<std::string>();
  data->resize(std::size_t(std::min(size, kMostReserved)) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == data->size()) data->resize(2 * used);
    const std::int64_t count = read(data->data() + used, data->size() - used);
    if (count < 0) return nullptr;
    if (count == 0) break;
    used += std::size_t(count);
  }
  data->resize(used);
  return data;
}

FontChooser::FontChooser(FontSystem* system) : system_(system) {}

bool FontChooser::OpenUserFonts(const std::vector<UserFont>& fonts, std::string* reason) {
  for (const UserFont& font : fonts) {
    FontBytes bytes;
    std::string why;
    if (!system_ || !system_->ReadFile(font.path, &bytes, &why)) {
      *reason = font.path + ": " + (system_ ? why : "cannot be read");
      return false;
    }
    auto face = Typeface::Open(font.path, std::move(bytes), font.index, reason);
    if (!face) return false;
    faces_.push_back(std::move(face));
  }
  user_faces_ = faces_.size();
  bmp_.clear();
  others_.clear();
  return true;
}

FontChoice FontChooser::Find(char32_t code_point) {
  std::uint32_t* answer;
  if (code_point < 0x10000) {
    if (bmp_.empty()) bmp_.assign(0x10000, 0);
    answer = &bmp_[code_point];
  } else {
    answer = &others_[code_point];
  }
  if (*answer == 0) {
    const FontChoice choice = Search(code_point);
    *answer = choice.found() ? (std::uint32_t(choice.face + 1) << 16 | choice.glyph) : kNone;
  }
  if (*answer == kNone) return {};
  return {int(*answer >> 16) - 1, *answer & 0xffff};
}

FontChoice FontChooser::Search(char32_t code_point) {
  for (std::size_t i = 0; i < user_faces_; ++i) {
    if (const std::uint32_t glyph = faces_[i]->Glyph(code_point)) return {int(i), glyph};
  }
  if (!system_) return {};
  if (!primary_tried_) {
    primary_tried_ = true;
    for (const FontLocation& location : system_->Primary()) {
      const int face = Open(location);
      if (face >= 0) {
        primary_.push_back(face);
        break;
      }
    }
  }
  for (int face : primary_) {
    if (const std::uint32_t glyph = faces_[std::size_t(face)]->Glyph(code_point)) {
      return {face, glyph};
    }
  }
  for (const FontLocation& location : system_->Fallbacks(code_point)) {
    const int face = Open(location);
    if (face < 0) continue;
    if (const std::uint32_t glyph = faces_[std::size_t(face)]->Glyph(code_point)) {
      return {face, glyph};
    }
  }
  return {};
}

int FontChooser::Open(const FontLocation& location) {
  for (const auto& [known, face] : opened_) {
    if (known == location) return face;
  }
  int face = -1;
  LoadedFont loaded;
  std::string reason;
  // Faces beyond 0xfffe would not fit the answer table; no system has so many fonts.
  if (faces_.size() < 0xfffe && system_->Load(location, &loaded, &reason)) {
    if (auto typeface = Typeface::Open(loaded.name, loaded.bytes, loaded.index, &reason)) {
      face = int(faces_.size());
      faces_.push_back(std::move(typeface));
    }
  }
  opened_.emplace_back(location, face);
  return face;
}

}  // namespace pageout::converter
