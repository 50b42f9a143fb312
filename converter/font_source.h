// Where the converter's fonts come from: the user's font files first, then the system's primary
// monospaced font, then for each character that these lack the first of the system's fallback
// fonts that has it. The system's font service is behind FontSystem (fontconfig in
// font_source_posix.cpp, GDI in font_source_win32.cpp); the choice itself is made here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "converter/font_face.h"

namespace pageout::converter {

// A font as the system's font service names it: a file (POSIX) or a family (Win32), and the face
// within a collection where the service knows it.
struct FontLocation {
  std::string name;
  unsigned index = 0;
  bool operator==(const FontLocation&) const = default;
};

// A font's bytes and the face to open in them.
struct LoadedFont {
  std::string name;  // for messages: the file, or the family
  FontBytes bytes;
  unsigned index = 0;
};

class FontSystem {
 public:
  virtual ~FontSystem() = default;
  // The system's monospaced fonts, best first (usually one).
  virtual std::vector<FontLocation> Primary() = 0;
  // Fonts that the service says have `code_point`, in its order of preference; each is checked
  // before use.
  virtual std::vector<FontLocation> Fallbacks(char32_t code_point) = 0;
  // The bytes of a font the service named; false with the system's reason.
  virtual bool Load(const FontLocation& location, LoadedFont* font, std::string* reason) = 0;
  // The bytes of a file the user named (a name in UTF-8); false with the system's reason.
  virtual bool ReadFile(const std::string& path, FontBytes* bytes, std::string* reason) = 0;
};

// The font service of this system.
std::unique_ptr<FontSystem> MakeSystemFontSystem();

// A font file's bytes, read whole by `read`: it fills the room it is given and returns the count
// read, 0 at the end, or -1 on failure. `size` is the file's size as the system reports it (0 when
// it does not). nullptr when a read fails.
FontBytes ReadWholeFile(std::uint64_t size,
                        const std::function<std::int64_t(char* room, std::size_t room_size)>& read);

// A font the user named: FILE, or FILE:INDEX for a face of a collection.
struct UserFont {
  std::string path;
  unsigned index = 0;
};

// Reads FILE or FILE:INDEX. A colon followed by anything but digits belongs to the file's name (a
// drive letter, for instance).
UserFont ParseUserFont(std::string_view argument);

// The glyph that draws a character: the face (an index into the chooser's faces) and its glyph.
struct FontChoice {
  int face = -1;  // -1: no font has the character
  std::uint32_t glyph = 0;
  bool found() const { return face >= 0; }
};

class FontChooser {
 public:
  // `system` may be null: then only the user's fonts serve.
  explicit FontChooser(FontSystem* system);

  // Opens the user's fonts in order; false with the reason of the first that cannot serve ("FILE:
  // reason"), which ends the run.
  bool OpenUserFonts(const std::vector<UserFont>& fonts, std::string* reason);

  // The face and glyph for a character: the user's fonts in order, the system's primary font,
  // then the system's fallbacks for it. The answer for a character is kept, so asking again is a
  // table look-up.
  FontChoice Find(char32_t code_point);

  // The faces opened so far, in the order they were first chosen; face 0 is the primary once any
  // font was found.
  std::size_t face_count() const { return faces_.size(); }
  const std::shared_ptr<const Typeface>& face(std::size_t i) const { return faces_[i]; }

 private:
  FontChoice Search(char32_t code_point);
  // The face at `location`, opened once; -1 when it cannot serve (a bitmap font that the system
  // lists, for instance), which is remembered too.
  int Open(const FontLocation& location);

  FontSystem* system_;
  std::vector<std::shared_ptr<const Typeface>> faces_;
  std::size_t user_faces_ = 0;
  bool primary_tried_ = false;
  std::vector<std::pair<FontLocation, int>> opened_;  // system fonts tried, with their face
  std::vector<int> primary_;                          // the system's primary faces
  // Answers: for the first 64K characters a table (0: not asked yet; else face + 1 in the high
  // half and the glyph in the low half, or kNone), for the others a map.
  static constexpr std::uint32_t kNone = 0xffffffff;
  std::vector<std::uint32_t> bmp_;
  std::unordered_map<char32_t, std::uint32_t> others_;
};

}  // namespace pageout::converter
