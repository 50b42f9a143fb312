// One face of an OpenType or TrueType font, read by HarfBuzz from bytes in memory: which glyph
// draws a character, the glyph metrics, and what a PDF font descriptor needs. Opening checks that
// the face can be embedded and drawn, and says why not in one line naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace pageout::converter {

// The bytes of a font file or collection, shared by the faces opened from it.
using FontBytes = std::shared_ptr<const std::string>;

// How the glyphs are drawn: quadratic outlines in 'glyf' or a CFF program in 'CFF '.
enum class Outlines { kTrueType, kCff };

// A glyph's ink box in font units (all zero for a glyph without ink, such as the space).
struct GlyphBox {
  int x_min = 0;
  int y_min = 0;
  int x_max = 0;
  int y_max = 0;
};

class Typeface {
 public:
  // Opens face `index` of `bytes`. `name` (the file's name, or the family's) begins every reason:
  // "NAME: not a font file", "NAME: truncated font file", "NAME: damaged font file",
  // "NAME: no face 3 in a collection of 2", "NAME: bitmap-only font, no outlines",
  // "NAME: variable CFF2 outlines are not supported". nullptr with *reason set on failure.
  static std::unique_ptr<Typeface> Open(std::string name, FontBytes bytes, unsigned index,
                                        std::string* reason);
  ~Typeface();
  Typeface(const Typeface&) = delete;
  Typeface& operator=(const Typeface&) = delete;

  const std::string& name() const { return name_; }
  unsigned index() const { return index_; }
  const FontBytes& bytes() const { return bytes_; }
  Outlines outlines() const { return outlines_; }
  unsigned glyph_count() const { return glyph_count_; }
  unsigned units_per_em() const { return units_per_em_; }

  // The glyph that the font's character map gives for `code_point`; 0 (the missing glyph) when it
  // has none.
  std::uint32_t Glyph(char32_t code_point) const;
  // Horizontal advance in font units.
  int Advance(std::uint32_t glyph) const;
  GlyphBox Extents(std::uint32_t glyph) const;

  // Vertical metrics in font units: ascender above the baseline (positive), descender below it
  // (negative), the height of capital letters.
  int ascender() const { return ascender_; }
  int descender() const { return descender_; }
  int cap_height() const { return cap_height_; }
  // Degrees, counter-clockwise from the vertical (negative for a usual italic).
  double italic_angle() const { return italic_angle_; }
  // 100 (thin) to 900 (black), 400 regular.
  int weight() const { return weight_; }
  // Every glyph has one advance.
  bool fixed_pitch() const { return fixed_pitch_; }

  // CFF only: whether the program is CID-keyed, so that each glyph has a CID through its charset.
  bool cid_keyed() const { return !cids_.empty(); }
  // The CID of a glyph of a CID-keyed CFF face (the glyph itself otherwise).
  std::uint32_t Cid(std::uint32_t glyph) const;
  // The highest CID of a CID-keyed CFF face (the highest glyph otherwise).
  std::uint32_t highest_cid() const { return highest_cid_; }

  // The PostScript name of the face, reduced to characters a PDF name takes without escapes; a
  // name made from the file's name when the font has none.
  std::string PostScriptName() const;

  // HarfBuzz's view of the face, for the subsetter.
  hb_face_t* hb_face() const { return face_; }
  hb_font_t* hb_font() const { return font_; }

 private:
  Typeface() = default;

  std::string name_;
  unsigned index_ = 0;
  FontBytes bytes_;
  hb_blob_t* blob_ = nullptr;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  Outlines outlines_ = Outlines::kTrueType;
  unsigned glyph_count_ = 0;
  unsigned units_per_em_ = 0;
  int ascender_ = 0;
  int descender_ = 0;
  int cap_height_ = 0;
  double italic_angle_ = 0;
  int weight_ = 400;
  bool fixed_pitch_ = false;
  std::vector<std::uint16_t> cids_;  // by glyph, for a CID-keyed CFF face
  std::uint32_t highest_cid_ = 0;
};

// The index of the face of the collection (or single font) `bytes` whose table `tag` holds
// exactly `table`; -1 when none does. A font service that hands out a collection's bytes and one
// face's tables tells in this way which face it chose.
int FaceIndexWithTable(const FontBytes& bytes, std::uint32_t tag, std::string_view table);

// Whether a character map table ('cmap'), with the face's 'maxp', maps `code_point` to a glyph.
bool CmapHasCodePoint(std::string_view cmap, std::string_view maxp, char32_t code_point);

// A table tag from its four letters.
constexpr std::uint32_t FontTag(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

}  // namespace pageout::converter
