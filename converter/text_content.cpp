#include "converter/text_content.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <utf8proc.h>

#include "converter/page_layout.h"
#include "converter/pdf_syntax.h"
#include "converter/text_decoder.h"

namespace pageout::converter {
namespace {

// The warning names this many characters at most.
constexpr std::size_t kNamedMissing = 5;

// Appends "12.3": a number of thousandths of the font size for a TJ array or a Tz, one decimal at
// most. Written in place: it is done for most glyphs of a line.
void AppendTenths(double value, std::string* out) {
  const long tenths = std::lround(value * 10);
  const unsigned long magnitude = static_cast<unsigned long>(tenths < 0 ? -tenths : tenths);
  char digits[32];
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude / 10).ptr;
  if (tenths < 0) *out += '-';
  out->append(digits, end);
  if (magnitude % 10 != 0) {
    *out += '.';
    *out += static_cast<char>('0' + magnitude % 10);
  }
}

void AppendHexCode(std::uint16_t code, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *out += kHex[(code >> shift) & 0xF];
}

// A character as UTF-16BE in hexadecimal, for a text string.
void AppendUtf16Hex(char32_t code_point, std::string* out) {
  if (code_point >= 0x10000) {
    AppendHexCode(static_cast<std::uint16_t>(0xD800 + ((code_point - 0x10000) >> 10)), out);
    AppendHexCode(static_cast<std::uint16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)), out);
  } else {
    AppendHexCode(static_cast<std::uint16_t>(code_point), out);
  }
}

// Characters such as the zero width joiner or a byte order mark in mid-text format the text and
// have no picture: when no font has them, nothing is lost by not drawing them.
bool InvisibleFormat(char32_t code_point) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(code_point)) == UTF8PROC_CATEGORY_CF &&
         utf8proc_charwidth(static_cast<utf8proc_int32_t>(code_point)) == 0;
}

// The symbols the decoder shows control characters as (text_decoder.h).
bool IsControlSymbol(char32_t code_point) {
  return (code_point >= 0x2400 && code_point <= 0x2421) || code_point == 0xFFFD;
}

}  // namespace

TextContent::TextContent(FontChooser* fonts, Millipoints font_size, bool embed_all)
    : chooser_(fonts), font_size_(font_size), embed_all_(embed_all) {}

EmbeddedFont& TextContent::Font(int face) {
  const auto index = static_cast<std::size_t>(face);
  if (fonts_.size() <= index) {
    fonts_.resize(index + 1);
    sizes_.resize(index + 1, 0);
    advances_.resize(index + 1);
  }
  if (!fonts_[index]) {
    const std::shared_ptr<const Typeface>& typeface = chooser_->face(index);
    fonts_[index] = std::make_unique<EmbeddedFont>(typeface);
    advances_[index].assign(typeface->glyph_count(), -1);
    // A monospaced face is scaled so that its advance is the cell's: its characters then stand in
    // their cells as they were drawn, where they would otherwise be spaced out or squeezed. Other
    // faces keep the document's size.
    Millipoints size = font_size_;
    if (typeface->fixed_pitch()) {
      const std::uint32_t zero = typeface->Glyph(U'0');
      const int advance = fonts_[index]->Width(zero != 0 ? zero : typeface->Glyph(U' '));
      if (advance > 0 && advance * 4 >= kGlyphWidthPerMille * 3 &&
          advance * 3 <= kGlyphWidthPerMille * 4) {
        size = font_size_ * kGlyphWidthPerMille / advance;
      }
    }
    sizes_[index] = size;
  }
  return *fonts_[index];
}

int TextContent::Advance(int face, std::uint32_t glyph) {
  std::vector<int>& known = advances_[static_cast<std::size_t>(face)];
  if (glyph >= known.size()) return fonts_[static_cast<std::size_t>(face)]->Width(glyph);
  if (known[glyph] < 0) known[glyph] = fonts_[static_cast<std::size_t>(face)]->Width(glyph);
  return known[glyph];
}

TextContent::Glyph TextContent::Choose(char32_t code_point, unsigned char winansi) {
  if (winansi != 0 && !embed_all_) return {kCourier, winansi, 0};
  if (chooser_ != nullptr) {
    const FontChoice choice = chooser_->Find(code_point);
    if (choice.found()) {
      EmbeddedFont& font = Font(choice.face);
      return {choice.face, font.Use(choice.glyph, code_point), choice.glyph};
    }
  }
  if (InvisibleFormat(code_point)) return {kNothing, 0, 0};
  if (winansi != 0) return {kCourier, winansi, 0};  // no embedded font has it, Courier does
  // The symbol of a control character is still visible as a box and copies as the symbol: that
  // loses nothing of the text, so it is not counted among the characters no font has.
  if (!IsControlSymbol(code_point)) {
    ++missing_count_;
    if (first_missing_.size() < kNamedMissing) first_missing_.push_back(code_point);
  }
  // The missing glyph of the document's first font, a box in most fonts, that still copies as the
  // character; without any font, Courier's question mark.
  if (chooser_ != nullptr && chooser_->face_count() > 0) {
    EmbeddedFont& font = Font(0);
    // A TrueType font has codes of its own for missing characters, which copy as the character;
    // in a CFF font a code is a glyph, so the box's code stands in, marked with the character.
    if (font.face().outlines() == Outlines::kTrueType) {
      return {0, font.Missing(code_point), font.box_glyph(), false};
    }
    return {0, font.Use(font.box_glyph(), U'\uFFFD'), font.box_glyph(), true};
  }
  return {kCourier, static_cast<std::uint16_t>(kReplacement), 0};
}

void TextContent::SelectFont(int face, std::string* content) {
  if (face == current_font_) return;
  EndRun(content);
  if (face == kCourier) {
    courier_used_ = true;
    *content += "/F1 ";
    *content += FormatPoints(font_size_);
  } else {
    *content += "/F";
    *content += FormatInteger(static_cast<std::uint64_t>(face) + 2);
    *content += ' ';
    *content += FormatPoints(sizes_[static_cast<std::size_t>(face)]);
  }
  *content += " Tf\n";
  current_font_ = face;
}

void TextContent::Show(const Glyph& glyph, std::size_t columns, std::string* content) {
  if (glyph.face == kNothing) return;
  if (glyph.face == kCourier) {
    if (columns == 0) return;  // Courier has no marks that stand on the character before
    SelectFont(kCourier, content);
    if (run_face_ != kCourier) {
      EndRun(content);
      run_face_ = kCourier;
      run_ = "(";
    }
    const char code = static_cast<char>(glyph.code);
    AppendLiteralStringBody(std::string_view(&code, 1), &run_);
    last_cells_ = columns * static_cast<std::size_t>(kGlyphWidthPerMille);
    // Courier's glyphs are one cell wide; a character that takes more gets blanks after it.
    for (std::size_t extra = 1; extra < columns; ++extra) run_ += ' ';
    return;
  }
  SelectFont(glyph.face, content);
  const auto face = static_cast<std::size_t>(glyph.face);
  // Widths in thousandths of the face's size: what the glyph advances, what its cells take, and
  // the cells of the character before it.
  const double scale = static_cast<double>(font_size_) / static_cast<double>(sizes_[face]);
  const double advance = Advance(glyph.face, glyph.glyph);
  const double cells = static_cast<double>(columns) * kGlyphWidthPerMille * scale;
  double before = 0;
  if (columns == 0 && advance > 0.5) {
    // A mark of no width whose glyph has an advance of its own, as in a monospaced font, is drawn
    // over the cells of the character before it, as a terminal draws it; then the position
    // returns to where that character ended.
    before = static_cast<double>(last_cells_) * scale;
  } else if (columns > 0 && advance > cells + 0.5) {
    // Wider than its cells: narrowed to fit by horizontal scaling, alone in its TJ.
    EndRun(content);
    AppendTenths(100 * cells / advance, content);
    *content += " Tz[<";
    AppendHexCode(glyph.code, content);
    *content += ">]TJ 100 Tz\n";
    last_cells_ = columns * static_cast<std::size_t>(kGlyphWidthPerMille);
    return;
  }
  if (run_face_ != glyph.face) {
    EndRun(content);
    run_face_ = glyph.face;
    run_ = "[";
  }
  run_adjustment_ += before;
  WriteAdjustment();
  if (run_ends_in_codes_) {
    run_.pop_back();  // the '>' that closed the string before: this glyph joins it
  } else {
    run_ += '<';
  }
  AppendHexCode(glyph.code, &run_);
  run_ += '>';
  run_ends_in_codes_ = true;
  // The glyph is followed by what brings the position to the end of its cells: the rest of them
  // for a narrower glyph, back to the cells before for a mark.
  run_adjustment_ = advance - cells - before;
  if (columns > 0) last_cells_ = columns * static_cast<std::size_t>(kGlyphWidthPerMille);
}

void TextContent::WriteAdjustment() {
  if (run_adjustment_ >= 0.05 || run_adjustment_ <= -0.05) {
    AppendTenths(run_adjustment_, &run_);
    run_ends_in_codes_ = false;
  }
  run_adjustment_ = 0;
}

void TextContent::EndRun(std::string* content) {
  WriteAdjustment();
  if (run_face_ == kCourier) {
    *content += run_;
    *content += ")Tj\n";
  } else if (run_face_ != kNothing) {
    *content += run_;
    *content += "]TJ\n";
  }
  run_face_ = kNothing;
  run_.clear();
  run_ends_in_codes_ = false;
}

void TextContent::AppendLine(std::string_view line, std::string* content) {
  *content += "T*\n";
  last_cells_ = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const auto* end = p + line.size();
  // The character at `q`, its code point and columns; the position after it.
  struct Item {
    char32_t code_point;
    std::size_t columns;
    unsigned char winansi;
    const unsigned char* next;
  };
  auto item = [](const unsigned char* q) {
    if (IsEscape(*q)) {
      return Item{EscapedCodePoint(q), EscapeWidth(*q), 0, q + kEscapeLength};
    }
    return Item{UnicodeFromWindows1252(*q), 1, *q, q + 1};
  };
  auto zero_width_follows = [&](const unsigned char* q) {
    return q < end && IsEscape(*q) && EscapeWidth(*q) == 0;
  };
  while (p < end) {
    Item first = item(p);
    if (!zero_width_follows(first.next) || first.columns == 0) {
      const Glyph glyph = Choose(first.code_point, first.winansi);
      if (glyph.stands_in) BeginActualText(std::u32string(1, first.code_point), content);
      Show(glyph, first.columns, content);
      if (glyph.stands_in) EndActualText(content);
      p = first.next;
      continue;
    }
    // A character with the marks that stand on it is drawn glyph by glyph, each mark moved back
    // over the character; text extraction puts such pieces together unreliably, so the sequence
    // is marked with the text it stands for.
    const unsigned char* cluster_end = first.next;
    while (zero_width_follows(cluster_end)) cluster_end = item(cluster_end).next;
    std::u32string text;
    for (const unsigned char* q = p; q < cluster_end; q = item(q).next) {
      text += item(q).code_point;
    }
    BeginActualText(text, content);
    for (const unsigned char* q = p; q < cluster_end;) {
      const Item piece = item(q);
      Show(Choose(piece.code_point, piece.winansi), piece.columns, content);
      q = piece.next;
    }
    EndActualText(content);
    p = cluster_end;
  }
  EndRun(content);
}

void TextContent::BeginActualText(const std::u32string& text, std::string* content) {
  EndRun(content);
  *content += "/Span<</ActualText<FEFF";
  for (char32_t code_point : text) AppendUtf16Hex(code_point, content);
  *content += ">>>BDC\n";
}

void TextContent::EndActualText(std::string* content) {
  EndRun(content);
  *content += "EMC\n";
}

std::string MissingCharactersWarning(std::uint64_t count, const std::vector<char32_t>& first) {
  if (count == 0) return {};
  std::string text = "text2pdf: " + FormatInteger(count) +
                     (count == 1 ? " character has" : " characters have") +
                     " no glyph in any font:";
  for (char32_t code_point : first) {
    char name[16];
    std::snprintf(name, sizeof name, " U+%04X", static_cast<unsigned>(code_point));
    text += name;
  }
  if (count > first.size()) text += " ...";
  return text;
}

}  // namespace pageout::converter
