// Checks of the converter's decoded stream shared by the fuzz targets: what may stand in it, how
// many characters it holds and how many columns a line of it takes; and the decoder fed in pieces
// the way the program reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/text_decoder.h"
#include "tests/fuzz/fuzz_os.h"

namespace pageout::fuzz {

// What a decoded stream holds.
struct DecodedCount {
  std::size_t characters = 0;  // shown characters: WinAnsi codes and escapes
  std::size_t controls = 0;    // line ends, tabs and form feeds
  std::size_t columns = 0;     // the columns of the characters
  std::size_t blanks = 0;      // characters that are blanks (0x20)
  std::size_t escapes = 0;     // characters outside WinAnsi
  bool lone_wide = false;      // the only character with columns is one wide one
};

// Walks a decoded stream, or a line of one when `line` is set (no control codes then), checking
// every item: a WinAnsi code the decoder can give, a control code, or a whole escape whose bytes
// after the first have their high bit set, of width 0 to 2, for a character outside WinAnsi that
// is no control character, no surrogate and at most U+10FFFF.
inline DecodedCount WalkDecoded(std::string_view stream, bool line) {
  using namespace converter;
  DecodedCount count;
  std::size_t with_columns = 0;
  std::size_t i = 0;
  while (i < stream.size()) {
    const auto b = static_cast<unsigned char>(stream[i]);
    if (IsEscape(b)) {
      FUZZ_CHECK(stream.size() - i >= kEscapeLength);
      for (std::size_t k = 1; k < kEscapeLength; ++k) {
        FUZZ_CHECK((static_cast<unsigned char>(stream[i + k]) & 0x80) != 0);
      }
      const auto* p = reinterpret_cast<const unsigned char*>(stream.data() + i);
      const std::uint32_t code_point = EscapedCodePoint(p);
      FUZZ_CHECK(code_point <= 0x10FFFF && !(code_point >= 0xD800 && code_point <= 0xDFFF));
      FUZZ_CHECK(code_point >= 0x100);  // U+0000-U+00FF are WinAnsi codes or symbols
      FUZZ_CHECK(WinAnsiFromUnicode(code_point) == kReplacement);
      const std::size_t width = EscapeWidth(b);
      FUZZ_CHECK(width <= 2);
      count.columns += width;
      if (width > 0) {
        ++with_columns;
        count.lone_wide = with_columns == 1 && width == 2;
      }
      ++count.characters;
      ++count.escapes;
      i += kEscapeLength;
      continue;
    }
    if (b < 0x20) {
      FUZZ_CHECK(!line && (b == kLineEnd || b == kTab || b == kFormFeed));
      ++count.controls;
    } else {
      // No DEL, and of the codes 0x80-0x9F only those Windows-1252 defines.
      FUZZ_CHECK(b != 0x7F && b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D);
      ++count.characters;
      ++count.columns;
      ++with_columns;
      count.lone_wide = false;
      if (b == ' ') ++count.blanks;
    }
    ++i;
  }
  return count;
}

// Decodes `text` in pieces of the sizes `pieces` gives in turn (the whole text at once when it is
// empty), carrying what each call leaves unconsumed into the next, as the converter's reader does.
inline std::string DecodeInPieces(std::string_view text, const std::vector<std::size_t>& pieces) {
  converter::TextDecoder decoder;
  std::vector<unsigned char> in(text.size() + 8);
  std::string out;
  std::size_t carry = 0;
  std::size_t at = 0;
  std::size_t piece = 0;
  for (;;) {
    const std::size_t count =
        std::min(text.size() - at, pieces.empty() ? text.size() : pieces[piece++ % pieces.size()]);
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(at),
              text.begin() + static_cast<std::ptrdiff_t>(at + count),
              in.begin() + static_cast<std::ptrdiff_t>(carry));
    at += count;
    const bool last = count == 0;
    const std::size_t available = carry + count;
    std::vector<unsigned char> decoded(converter::kMaxExpansion * available + 1);
    std::size_t written = 0;
    const std::size_t consumed =
        decoder.Decode(in.data(), available, last, decoded.data(), &written);
    FUZZ_CHECK(consumed <= available && written <= converter::kMaxExpansion * consumed);
    FUZZ_CHECK(available - consumed <= 3);  // at most a cut sequence is carried
    if (last) FUZZ_CHECK(consumed == available);
    out.append(reinterpret_cast<const char*>(decoded.data()), written);
    carry = available - consumed;
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(consumed),
              in.begin() + static_cast<std::ptrdiff_t>(available), in.begin());
    if (last) return out;
  }
}

}  // namespace pageout::fuzz
