// One embedded font of a document: the codes that the content streams write for its glyphs, and
// at the end the PDF objects that carry the subset of the font, its widths and its ToUnicode map.
//
// The codes are two bytes (the Identity-H encoding) and fixed from a glyph's first use, before the
// set of glyphs is known: a TrueType glyph is written as its original glyph number and a
// CIDToGIDMap leads it to its glyph in the subset; a CID-keyed CFF glyph is written as its CID,
// which the subset's charset keeps; a name-keyed CFF glyph keeps its glyph number in the subset.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/font_face.h"

namespace pageout::converter {

// Receives the objects of an embedded font; the writer places them under the numbers it gave.
class FontObjectSink {
 public:
  virtual ~FontObjectSink() = default;
  // A plain object; `value` is all of it ("<< ... >>").
  virtual void Object(std::uint64_t number, std::string_view value) = 0;
  // A stream. `entries` are the entries of its dictionary other than /Length and /Filter (perhaps
  // none), `data` its bytes before compression; the writer compresses them and adds the two.
  virtual void Stream(std::uint64_t number, std::string_view entries, std::string_view data) = 0;
};

class EmbeddedFont {
 public:
  explicit EmbeddedFont(std::shared_ptr<const Typeface> face);

  const Typeface& face() const { return *face_; }

  // The code of `glyph` in the content stream. The text of a glyph's first use is what copying it
  // gives back; `text` is usually one character, each glyph of a combining sequence its own.
  std::uint16_t Use(std::uint32_t glyph, std::u32string_view text);
  std::uint16_t Use(std::uint32_t glyph, char32_t code_point) {
    return Use(glyph, std::u32string_view(&code_point, 1));
  }
  // A code that draws the font's missing glyph (glyph 0, a box in most fonts) and copies as
  // `code_point`: a code of its own for each character where the font leaves codes free (a
  // TrueType font or a CID-keyed CFF font with fewer than 65536 glyphs or CIDs), else glyph 0's.
  std::uint16_t Missing(char32_t code_point);
  // The glyph that stands for a missing character: the font's replacement character or white
  // square where it has one (readers do not all draw glyph 0), else glyph 0. A TrueType font's
  // missing codes lead to it.
  std::uint32_t box_glyph() const { return box_glyph_; }
  // The code of `glyph`, used or not.
  std::uint16_t Code(std::uint32_t glyph) const;
  // The advance of `glyph` in thousandths of the font size, as the font's widths give it.
  int Width(std::uint32_t glyph) const;
  bool used() const { return !texts_.empty() || !missing_.empty(); }

  // How many object numbers the font takes.
  unsigned object_count() const { return face_->outlines() == Outlines::kTrueType ? 6 : 5; }
  // Subsets the font to the glyphs used and hands its objects to `sink`, numbered from `first`:
  // `first` itself is the Type0 font that the pages' resources name. False, with *reason naming
  // the font, when it cannot be subset.
  bool Write(std::uint64_t first, FontObjectSink& sink, std::string* reason) const;

 private:
  std::shared_ptr<const Typeface> face_;
  std::vector<bool> used_;                          // by glyph
  std::map<std::uint32_t, std::u32string> texts_;   // by glyph, for the glyphs used
  std::map<char32_t, std::uint16_t> missing_;       // characters drawn as glyph 0, with their codes
  std::uint32_t next_missing_ = 0xffff;             // free codes are taken from the top down
  std::uint32_t box_glyph_ = 0;
};

// The ToUnicode CMap for (code, text) pairs ordered by code: runs of codes that map to consecutive
// characters become bfrange entries, the rest bfchar, at most 100 to a block.
std::string ToUnicodeCMap(const std::vector<std::pair<std::uint16_t, std::u32string>>& entries);

// The W array of a CIDFont for (code, width) pairs ordered by code, leaving out the widths equal
// to `default_width`: runs of three or more equal widths as "first last width", other neighbours
// as "first [w1 w2 ...]".
std::string WidthsArray(const std::vector<std::pair<std::uint16_t, int>>& widths,
                        int default_width);

// Six capital letters made from the set of glyphs (ordered), the same for the same set: the
// prefix "ABCDEF+" that names a subset font.
std::string SubsetTag(const std::vector<std::uint32_t>& glyphs);

}  // namespace pageout::converter
