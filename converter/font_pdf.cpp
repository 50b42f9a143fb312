/*
 * Turns one Typeface into the PDF objects of a Type0 font with Identity-H encoding, so a content
 * stream shows two-byte codes that are CIDs. EmbeddedFont collects what text needs. Use records
 * each glyph once together with its text and returns its code. Missing gives a character the font
 * lacks a spare code, taken downward from next_missing_, or glyph 0. Write runs after all use: it
 * subsets the recorded glyphs and emits objects numbered from `first`. ToUnicodeCMap, WidthsArray
 * and SubsetTag build the text of those objects.
 */
#include "converter/font_pdf.h"

#include <algorithm>
#include <cmath>

#include "converter/font_subset.h"

namespace pageout::converter {
namespace {

// Writes four hex digits, high nibble first; only the low 16 bits count. For example, 0x41 gives
// "0041".
void AppendHex16(std::string* out, std::uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *out += kDigits[(value >> shift) & 0xf];
}

// <UTF-16BE> of a text; a value that is no character becomes U+FFFD.
std::string Utf16Hex(std::u32string_view text) {
  std::string out = "<";
  for (char32_t c : text) {
    // Values past U+10FFFF and surrogate values become U+FFFD.
    if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = 0xfffd;
    // A character above the BMP becomes a surrogate pair. For example, U+1F600 leaves 0xF600:
    // shifted right by 10 it gives 0x3D, so D83D; its low 10 bits are 0x200, so DE00.
    if (c >= 0x10000) {
      AppendHex16(&out, 0xd800 + ((c - 0x10000) >> 10));
      AppendHex16(&out, 0xdc00 + ((c - 0x10000) & 0x3ff));
    } else {
      AppendHex16(&out, c);
    }
  }
  return out + ">";
}

std::string CodeHex(std::uint32_t code) {
  std::string out = "<";
  AppendHex16(&out, code);
  return out + ">";
}

// One bfrange or bfchar line and the block it belongs to.
void AppendBlocks(std::string* out, const char* kind, const std::vector<std::string>& lines) {
  // A CMap block holds at most 100 entries, so 250 lines become blocks of 100, 100 and 50.
  for (std::size_t i = 0; i < lines.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, lines.size() - i);
    *out += std::to_string(n) + " begin" + kind + "\n";
    for (std::size_t j = i; j < i + n; ++j) *out += lines[j];
    *out += std::string("end") + kind + "\n";
  }
}

bool SingleBmp(const std::u32string& text) {
  // Only a single character below U+D800 can start or extend a run, because adding one to it stays
  // one UTF-16 unit.
  return text.size() == 1 && text[0] < 0xd800;
}

int Scaled(double value, unsigned units_per_em) {
  // Converts font units to the 1000-unit glyph space. For example, 1229 units in a 2048-unit em
  // give 600.09, which rounds to 600.
  return int(std::lround(value * 1000.0 / units_per_em));
}

std::string Decimal(double value) {
  // Writes one decimal place without an exponent. For example, -12.34 gives tenths -123, which
  // prints as "-12.3"; 7.0 prints as "7"; -0.04 rounds to "0".
  const long tenths = std::lround(value * 10);
  std::string out = tenths < 0 ? "-" : "";
  out += std::to_string(std::labs(tenths) / 10);
  if (tenths % 10 != 0) out += "." + std::to_string(std::labs(tenths) % 10);
  return out;
}

std::string Reference(std::uint64_t number) { return std::to_string(number) + " 0 R"; }

}  // namespace

// Entries must be sorted by code, as Write does. Codes 0x41–0x43 onto "A", "B", "C" become the
// single range "<0041> <0043> <0041>".
std::string ToUnicodeCMap(const std::vector<std::pair<std::uint16_t, std::u32string>>& entries) {
  std::vector<std::string> ranges;
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < entries.size();) {
    // A run: consecutive codes within one high byte, onto consecutive BMP characters within one
    // high byte, so that only the last byte of either side counts up.
    std::size_t j = i + 1;
    if (SingleBmp(entries[i].second)) {
      // A low byte of 0 on either side means the run would cross a high byte, so 0x00FF followed
      // by 0x0100 starts a new run.
      while (j < entries.size() && SingleBmp(entries[j].second) &&
             entries[j].first == entries[j - 1].first + 1 && (entries[j].first & 0xff) != 0 &&
             entries[j].second[0] == entries[j - 1].second[0] + 1 &&
             (entries[j].second[0] & 0xff) != 0) {
        ++j;
      }
    }
    // A run of one entry is written as a bfchar line instead of a range.
    if (j - i >= 2) {
      ranges.push_back(CodeHex(entries[i].first) + " " + CodeHex(entries[j - 1].first) + " " +
                       Utf16Hex(entries[i].second) + "\n");
    } else {
      chars.push_back(CodeHex(entries[i].first) + " " + Utf16Hex(entries[i].second) + "\n");
    }
    i = j;
  }
  // The single two-byte codespace covers every code that Identity-H can show.
  std::string out =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n"
      "<0000> <FFFF>\n"
      "endcodespacerange\n";
  AppendBlocks(&out, "bfrange", ranges);
  AppendBlocks(&out, "bfchar", chars);
  out +=
      "endcmap\n"
      "CMapName currentdict /CMap defineresource pop\n"
      "end\n"
      "end\n";
  return out;
}

std::string WidthsArray(const std::vector<std::pair<std::uint16_t, int>>& widths,
                        int default_width) {
  // Widths must be sorted by code. Entries equal to the default width are left out, because /DW
  // covers them.
  std::vector<std::pair<std::uint16_t, int>> listed;
  for (const auto& entry : widths) {
    if (entry.second != default_width) listed.push_back(entry);
  }
  std::string out = "[";
  std::size_t line_start = 0;
  auto item = [&](const std::string& text) {
    // Starts a new line once the current line passes 100 characters; otherwise adds a space,
    // except right after the opening bracket.
    if (out.size() - line_start > 100) {
      out += "\n";
      line_start = out.size();
    } else if (out.size() > 1) {
      out += " ";
    }
    out += text;
  };
  for (std::size_t i = 0; i < listed.size();) {
    // The end of the run of consecutive codes from i.
    std::size_t end = i + 1;
    while (end < listed.size() && listed[end].first == listed[end - 1].first + 1) ++end;
    std::string list;
    std::uint16_t list_first = 0;
    // The list is flushed at the end of each run, so a "first [widths]" group never spans a gap in
    // codes.
    auto flush_list = [&] {
      if (!list.empty()) item(std::to_string(list_first) + " [" + list + "]");
      list.clear();
    };
    for (std::size_t k = i; k < end;) {
      std::size_t same = k + 1;
      while (same < end && listed[same].second == listed[k].second) ++same;
      // Three or more equal widths become "first last width", and shorter stretches go into the
      // list. For example, codes 3–6 with widths 500, 600, 600, 600 give "3 [500] 4 6 600".
      if (same - k >= 3) {
        flush_list();
        item(std::to_string(listed[k].first) + " " + std::to_string(listed[same - 1].first) + " " +
             std::to_string(listed[k].second));
        k = same;
      } else {
        if (list.empty()) list_first = listed[k].first;
        for (; k < same; ++k) list += (list.empty() ? "" : " ") + std::to_string(listed[k].second);
      }
    }
    flush_list();
    i = end;
  }
  return out + "]";
}

std::string SubsetTag(const std::vector<std::uint32_t>& glyphs) {
  // An FNV-1a hash over the four bytes of each glyph, low byte first. The same glyph list in the
  // same order always gives the same tag.
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  for (std::uint32_t g : glyphs) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash = (hash ^ ((g >> shift) & 0xff)) * 0x100000001b3u;
    }
  }
  std::string tag;
  // Writes six base-26 digits as uppercase letters, the form of a PDF subset tag.
  for (int i = 0; i < 6; ++i) {
    tag += char('A' + hash % 26);
    hash /= 26;
  }
  return tag;
}

EmbeddedFont::EmbeddedFont(std::shared_ptr<const Typeface> face)
    : face_(std::move(face)), used_(face_->glyph_count(), false) {
  // The box glyph is U+FFFD's glyph, else U+25A1's, else 0.
  box_glyph_ = face_->Glyph(U'\uFFFD');
  if (box_glyph_ == 0) box_glyph_ = face_->Glyph(U'\u25A1');
}

std::uint16_t EmbeddedFont::Use(std::uint32_t glyph, std::u32string_view text) {
  // An out-of-range glyph is recorded as glyph 0. Only the first use of a glyph stores its text;
  // later texts for that glyph are ignored.
  if (glyph >= used_.size()) glyph = 0;
  if (!used_[glyph]) {
    used_[glyph] = true;
    texts_.emplace(glyph, std::u32string(text));
  }
  return Code(glyph);
}

std::uint16_t EmbeddedFont::Missing(char32_t code_point) {
  const auto known = missing_.find(code_point);
  if (known != missing_.end()) return known->second;
  // Above the font's own codes, a TrueType code leads through the CIDToGIDMap to glyph 0 and a CID
  // that the charset lacks is drawn as CID 0. A name-keyed CFF program would be asked for a glyph
  // beyond its end, which readers do not all draw as glyph 0.
  const bool free_codes = face_->outlines() == Outlines::kTrueType || face_->cid_keyed();
  // Falls back to glyph 0, with the character as its text, for a name-keyed CFF face or when the
  // next code would reach the font's own CIDs. For example, with highest CID 2000 and
  // next_missing_ at 2001, the character gets 2001; the next missing character then falls back.
  if (!free_codes || next_missing_ <= face_->highest_cid()) return Use(0, code_point);
  const std::uint16_t code = std::uint16_t(next_missing_--);
  missing_.emplace(code_point, code);
  return code;
}

std::uint16_t EmbeddedFont::Code(std::uint32_t glyph) const {
  if (glyph >= face_->glyph_count()) glyph = 0;
  // For TrueType and name-keyed CFF, Cid returns the glyph itself, so the code is the glyph id.
  return std::uint16_t(face_->Cid(glyph));
}

int EmbeddedFont::Width(std::uint32_t glyph) const {
  return Scaled(face_->Advance(glyph), face_->units_per_em());
}

bool EmbeddedFont::Write(std::uint64_t first, FontObjectSink& sink, std::string* reason) const {
  const Typeface& face = *face_;
  const unsigned em = face.units_per_em();
  const bool true_type = face.outlines() == Outlines::kTrueType;

  std::vector<std::uint32_t> glyphs;
  std::vector<std::pair<std::uint16_t, std::u32string>> texts;
  std::vector<std::pair<std::uint16_t, int>> widths;
  // Each recorded glyph adds itself to the subset list, a ToUnicode entry when its text is not
  // empty, and a width, all keyed by its code.
  for (const auto& [glyph, text] : texts_) {
    glyphs.push_back(glyph);
    if (!text.empty()) texts.emplace_back(Code(glyph), text);
    widths.emplace_back(Code(glyph), Width(glyph));
  }
  // What a missing character's code draws: the box through a TrueType font's CIDToGIDMap; in a
  // CFF font the charset lacks the code, which readers draw as glyph 0.
  const std::uint32_t missing_glyph = true_type ? box_glyph_ : 0;
  for (const auto& [code_point, code] : missing_) {
    texts.emplace_back(code, std::u32string(1, code_point));
    widths.emplace_back(code, Width(missing_glyph));
  }
  // The box glyph joins the subset only if some missing code needs it and text has not already
  // used it. The list is sorted again after the addition.
  if (!missing_.empty() && missing_glyph != 0 && texts_.count(missing_glyph) == 0) {
    glyphs.push_back(missing_glyph);
    std::sort(glyphs.begin(), glyphs.end());
  }
  // ToUnicodeCMap and WidthsArray both rely on code order.
  std::sort(texts.begin(), texts.end());
  std::sort(widths.begin(), widths.end());

  FontSubset subset;
  if (!SubsetTypeface(face, glyphs, &subset, reason)) return false;

  // The commonest width is the default; the W array lists the others.
  std::map<int, int> counts;
  for (const auto& w : widths) ++counts[w.second];
  // The starting value is the width at the lowest code, and only a strictly higher count replaces
  // it. For example, widths 600, 600, 500 give /DW 600 and a W array listing only 500. No widths
  // at all give 1000.
  int default_width = widths.empty() ? 1000 : widths.front().second;
  for (const auto& [width, count] : counts) {
    if (count > counts[default_width]) default_width = width;
  }

  // The box starts from descender to ascender at x 0 and grows with the ink of every drawn glyph.
  // Inkless glyphs are skipped.
  GlyphBox box{0, face.descender(), 0, face.ascender()};
  std::vector<std::uint32_t> drawn = glyphs;
  if (!missing_.empty()) drawn.push_back(missing_glyph);
  for (std::uint32_t g : drawn) {
    const GlyphBox e = face.Extents(g);
    if (e.x_min == e.x_max && e.y_min == e.y_max) continue;
    box.x_min = std::min(box.x_min, e.x_min);
    box.y_min = std::min(box.y_min, e.y_min);
    box.x_max = std::max(box.x_max, e.x_max);
    box.y_max = std::max(box.y_max, e.y_max);
  }
  // When no ink reaches right of 0, the right edge is glyph 0's advance, or the em if glyph 0 does
  // not advance.
  if (box.x_max == 0) box.x_max = face.Advance(0) > 0 ? face.Advance(0) : int(em);

  const std::string name = "/" + SubsetTag(glyphs) + "+" + face.PostScriptName();
  // Objects take consecutive numbers from `first`. The CIDToGIDMap number is written only for
  // TrueType, so a CFF font uses five numbers.
  const std::uint64_t cid_font = first + 1, descriptor = first + 2, program = first + 3,
                      to_unicode = first + 4, cid_to_gid = first + 5;

  sink.Object(first, "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                         " /Encoding /Identity-H /DescendantFonts [" + Reference(cid_font) +
                         "] /ToUnicode " + Reference(to_unicode) + " >>");
  // TrueType outlines make a CIDFontType2 and a CFF program a CIDFontType0, both with the Identity
  // ordering.
  sink.Object(cid_font,
              std::string("<< /Type /Font /Subtype ") +
                  (true_type ? "/CIDFontType2" : "/CIDFontType0") + " /BaseFont " + name +
                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                  " /FontDescriptor " + Reference(descriptor) + " /DW " +
                  std::to_string(default_width) + " /W " + WidthsArray(widths, default_width) +
                  (true_type ? " /CIDToGIDMap " + Reference(cid_to_gid) : "") + " >>");

  int flags = 4;  // symbolic: the glyphs lie outside the standard Latin set
  // Flag values: 1 is FixedPitch and 64 is Italic.
  if (face.fixed_pitch()) flags |= 1;
  if (face.italic_angle() != 0) flags |= 64;
  // The stem width is not in the font; this estimate from the weight class is the usual one.
  const int stem_v = 50 + int(std::lround(std::pow(face.weight() / 65.0, 2)));
  sink.Object(descriptor,
              "<< /Type /FontDescriptor /FontName " + name + " /Flags " + std::to_string(flags) +
                  " /FontBBox [" + std::to_string(Scaled(box.x_min, em)) + " " +
                  std::to_string(Scaled(box.y_min, em)) + " " +
                  std::to_string(Scaled(box.x_max, em)) + " " +
                  std::to_string(Scaled(box.y_max, em)) + "] /ItalicAngle " +
                  Decimal(face.italic_angle()) + " /Ascent " +
                  std::to_string(Scaled(face.ascender(), em)) + " /Descent " +
                  std::to_string(Scaled(face.descender(), em)) + " /CapHeight " +
                  std::to_string(Scaled(face.cap_height(), em)) + " /StemV " +
                  std::to_string(stem_v) + (true_type ? " /FontFile2 " : " /FontFile3 ") +
                  Reference(program) + " >>");
  // A TrueType program goes in FontFile2 with its Length1; a CFF program goes in FontFile3 with
  // Subtype CIDFontType0C.
  sink.Stream(program,
              true_type ? "/Length1 " + std::to_string(subset.program.size())
                        : std::string("/Subtype /CIDFontType0C"),
              subset.program);
  sink.Stream(to_unicode, "", ToUnicodeCMap(texts));
  if (true_type) {
    // Two bytes per code up to the highest one used: the glyph in the subset; the box for a
    // missing character's code; 0 (the missing glyph) for the rest.
    std::uint32_t last = 0;
    for (const auto& entry : subset.glyph_map) last = std::max(last, entry.first);
    for (const auto& entry : missing_) last = std::max<std::uint32_t>(last, entry.second);
    std::string map(2 * (std::size_t(last) + 1), '\0');
    std::uint32_t new_box = 0;
    // For TrueType the code equals the original glyph id, so each entry sits at the old glyph's
    // position and holds its new id, big-endian.
    for (const auto& [old_glyph, new_glyph] : subset.glyph_map) {
      map[2 * old_glyph] = char(new_glyph >> 8);
      map[2 * old_glyph + 1] = char(new_glyph & 0xff);
      // new_box stays 0 when the box glyph is not in the subset.
      if (old_glyph == missing_glyph) new_box = new_glyph;
    }
    // Every missing character's code points at the box glyph's id in the subset.
    for (const auto& entry : missing_) {
      map[2 * std::size_t(entry.second)] = char(new_box >> 8);
      map[2 * std::size_t(entry.second) + 1] = char(new_box & 0xff);
    }
    sink.Stream(cid_to_gid, "", map);
  }
  return true;
}

}  // namespace pageout::converter
