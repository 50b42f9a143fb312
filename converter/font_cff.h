// The CIDs of the glyphs of a CID-keyed CFF program, read from its charset.
//
// A PDF draws a CID-keyed CFF font by CID: the content stream's two-byte code is a CID, and the
// viewer finds the glyph through the charset of the embedded program. HarfBuzz's subsetter keeps
// each glyph's CID in the charset of the subset, but HarfBuzz's API gives no way to ask which CID a
// glyph has (glyph names, the one per-glyph identity it reports, are absent from a CID-keyed
// program). So the little that is needed is read here: the header, two INDEX headers, the top DICT
// (for the charset and CharStrings offsets and the ROS operator that marks a CID-keyed program)
// and the charset itself. Nothing else of the program is interpreted.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pageout::converter {

struct CffCharset {
  enum class Kind { kDamaged, kNameKeyed, kCidKeyed };
  Kind kind = Kind::kDamaged;
  unsigned glyph_count = 0;          // from the CharStrings INDEX
  std::vector<std::uint16_t> cids;   // by glyph, for a CID-keyed program
};

// Reads the 'CFF ' table `cff`. Every offset and count is checked against the table's size; a
// program that does not hold together is kDamaged.
CffCharset ReadCffCharset(std::string_view cff);

}  // namespace pageout::converter
