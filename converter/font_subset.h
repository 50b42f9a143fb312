// The subset of a face that a document embeds: only the glyphs it draws, made by HarfBuzz's
// subsetter, with the new number of each original glyph.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "converter/font_face.h"

namespace pageout::converter {

struct FontSubset {
  // TrueType: the whole subset font, for a FontFile2 stream. CFF: the bare 'CFF ' table of the
  // subset, for a FontFile3 stream of subtype CIDFontType0C (a PDF 1.3 form that every reader
  // knows; the OpenType wrapper would need PDF 1.6 and brings nothing a CIDFont uses).
  std::string program;
  // For each original glyph asked for (and glyph 0), its glyph in the subset, ordered by original.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> glyph_map;
};

// Subsets `face` to `glyphs` (original glyph numbers; glyph 0 is always kept), and to the glyphs
// that these are made of. The subset has no character map: a PDF reaches its glyphs by number.
// Glyph numbers
// change, except in a name-keyed CFF program: a PDF reads its CIDs as glyph numbers, and the
// content streams are written before the set of glyphs is known, so that subset keeps them.
// False with *reason naming the face when HarfBuzz cannot subset it.
bool SubsetTypeface(const Typeface& face, const std::vector<std::uint32_t>& glyphs,
                    FontSubset* subset, std::string* reason);

}  // namespace pageout::converter
