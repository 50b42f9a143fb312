/*
 * Opens one face of an in-memory font file through HarfBuzz and checks it before anything relies
 * on it. The raw header and table directory are read directly, and HarfBuzz's face and font supply
 * the glyph count, metrics, style values and outline kind. For a CFF face, the charset supplies
 * the CIDs. Typeface::Open computes everything in one pass, so Glyph, Advance, Extents and Cid
 * only query the stored font_ and cids_. The blob, face and font are created in that order and
 * released in reverse by the destructor. Two free functions build short-lived HarfBuzz faces: one
 * finds which face of a collection holds a given table, the other tests a bare cmap.
 */
#include "converter/font_face.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "converter/font_cff.h"

namespace pageout::converter {
namespace {

// The caller must already have checked that four bytes exist at `at`. Each char passes through
// uint8_t so that a signed char's high bit does not spread. For example, bytes 00 01 00 00 give
// 0x00010000.
std::uint32_t Be32(std::string_view d, std::size_t at) {
  return std::uint32_t(std::uint8_t(d[at])) << 24 | std::uint32_t(std::uint8_t(d[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(d[at + 2])) << 8 | std::uint32_t(std::uint8_t(d[at + 3]));
}

// Whether the table directory of face `index` and every table it lists lie inside the file.
// HarfBuzz cuts a table that runs past the end of its blob down to the bytes that are there and
// gives no way to tell a cut table from a short one, so the directory (an offset and a length per
// table) is read here; nothing inside the tables is.
bool TablesInsideFile(std::string_view d, unsigned index) {
  // A single font's directory starts at byte 0. For a 'ttcf' collection, the face's directory
  // offset is read from the offset array that begins at byte 12, with four bytes per face.
  std::size_t directory = 0;
  if (Be32(d, 0) == FontTag("ttcf")) {
    const std::size_t entry = 12 + std::size_t(index) * 4;
    if (d.size() < entry + 4) return false;
    directory = Be32(d, entry);
  }
  // The fixed part of a directory is 12 bytes, with the table count at bytes 4 and 5. The test is
  // written as a subtraction so that a large directory offset cannot overflow.
  if (directory > d.size() || d.size() - directory < 12) return false;
  const std::size_t tables = std::size_t(std::uint8_t(d[directory + 4])) << 8 |
                             std::uint8_t(d[directory + 5]);
  // Table records are 16 bytes each, and dividing the room that is left avoids multiplying the
  // count. For example, 40 bytes after the header hold 2 records, so a count of 3 fails.
  if ((d.size() - directory - 12) / 16 < tables) return false;
  for (std::size_t t = 0; t < tables; ++t) {
    const std::size_t record = directory + 12 + t * 16;
    // Offset and length come from bytes 8–11 and 12–15 of the record. They are widened to 64 bits
    // so that their sum cannot wrap before it is compared with the file size.
    const std::uint64_t offset = Be32(d, record + 8);
    const std::uint64_t length = Be32(d, record + 12);
    if (offset + length > d.size()) return false;
  }
  return true;
}

std::size_t TableSize(hb_face_t* face, std::uint32_t tag) {
  hb_blob_t* blob = hb_face_reference_table(face, tag);
  const std::size_t size = hb_blob_get_length(blob);
  hb_blob_destroy(blob);
  return size;
}

// The bytes are copied out before the blob reference is released, so the string outlives the blob.
// A null data pointer yields an empty string.
std::string TableBytes(hb_face_t* face, std::uint32_t tag) {
  hb_blob_t* blob = hb_face_reference_table(face, tag);
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::string bytes(data ? data : "", data ? length : 0);
  hb_blob_destroy(blob);
  return bytes;
}

// Keeps letters, digits, '-', '_' and '.', and stops once 63 characters are kept. For example, "My
// Font,Bold" becomes "MyFontBold".
std::string PdfNameCharacters(std::string_view text) {
  std::string name;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.') {
      name += c;
    }
    if (name.size() == 63) break;
  }
  return name;
}

// The blob points into the shared string without copying it and has no destroy callback. The
// caller must therefore keep `bytes` alive for as long as the blob; Open does this by storing
// bytes_ in the Typeface.
hb_blob_t* BlobOf(const FontBytes& bytes) {
  return hb_blob_create(bytes->data(), unsigned(bytes->size()), HB_MEMORY_MODE_READONLY, nullptr,
                        nullptr);
}

}  // namespace

std::unique_ptr<Typeface> Typeface::Open(std::string name, FontBytes bytes, unsigned index,
                                         std::string* reason) {
  // Returning through fail drops the partly built Typeface, and its destructor releases whichever
  // of blob_, face_ and font_ were created so far.
  auto fail = [&](const std::string& why) {
    *reason = name + ": " + why;
    return nullptr;
  };
  const std::string_view d = *bytes;
  // Twelve bytes are needed for the magic number and a collection header or directory header. The
  // upper bound keeps the size within the unsigned length that BlobOf passes on.
  if (d.size() < 12 || d.size() > 0x7fffffff) return fail("not a font file");
  const std::uint32_t magic = Be32(d, 0);
  if (magic != 0x00010000 && magic != FontTag("OTTO") && magic != FontTag("true") &&
      magic != FontTag("ttcf")) {
    return fail("not a font file");
  }

  std::unique_ptr<Typeface> t(new Typeface);
  t->name_ = name;
  t->index_ = index;
  t->bytes_ = std::move(bytes);
  t->blob_ = BlobOf(t->bytes_);
  const unsigned faces = hb_face_count(t->blob_);
  // When HarfBuzz finds no face, the first face's directory tells a file whose tables run past its
  // end ("truncated") from one that is malformed in some other way.
  if (faces == 0) return fail(TablesInsideFile(d, 0) ? "damaged font file" : "truncated font file");
  if (index >= faces) {
    return fail("face index " + std::to_string(index) + " out of range (the file has " +
                std::to_string(faces) + (faces == 1 ? " face)" : " faces)"));
  }
  if (!TablesInsideFile(d, index)) return fail("truncated font file");
  t->face_ = hb_face_create(t->blob_, index);
  hb_face_t* face = t->face_;

  t->glyph_count_ = hb_face_get_glyph_count(face);
  t->units_per_em_ = hb_face_get_upem(face);
  // Rejects a face with no glyphs, a 'head' table shorter than its full 54 bytes, units per em
  // outside 16..16384, or a missing 'hhea' or 'hmtx' table.
  if (t->glyph_count_ == 0 || TableSize(face, FontTag("head")) < 54 || t->units_per_em_ < 16 ||
      t->units_per_em_ > 16384 || TableSize(face, FontTag("hhea")) == 0 ||
      TableSize(face, FontTag("hmtx")) == 0) {
    return fail("damaged font file");
  }
  // The order of tests matters: a face that holds both 'glyf'/'loca' and 'CFF ' counts as
  // TrueType. The CFF2 and bitmap tests exist only to give a more specific failure reason.
  if (TableSize(face, FontTag("glyf")) > 0 && TableSize(face, FontTag("loca")) > 0) {
    t->outlines_ = Outlines::kTrueType;
  } else if (TableSize(face, FontTag("CFF ")) > 0) {
    t->outlines_ = Outlines::kCff;
    const CffCharset charset = ReadCffCharset(TableBytes(face, FontTag("CFF ")));
    // cids_ is indexed by glyph, so the CharStrings count must equal HarfBuzz's glyph count.
    if (charset.kind == CffCharset::Kind::kDamaged || charset.glyph_count != t->glyph_count_) {
      return fail("damaged CFF outlines");
    }
    t->cids_ = charset.cids;
    // Takes the largest CID anywhere in the charset rather than the last glyph's CID, because a
    // charset need not ascend.
    if (!t->cids_.empty()) t->highest_cid_ = *std::max_element(t->cids_.begin(), t->cids_.end());
  } else if (TableSize(face, FontTag("CFF2")) > 0) {
    return fail("variable CFF2 outlines are not supported");
  } else if (TableSize(face, FontTag("EBDT")) > 0 || TableSize(face, FontTag("CBDT")) > 0 ||
             TableSize(face, FontTag("bdat")) > 0 || TableSize(face, FontTag("sbix")) > 0) {
    return fail("bitmap-only font, no outlines");
  } else {
    return fail("no glyph outlines");
  }
  if (TableSize(face, FontTag("cmap")) == 0) return fail("no character map");
  // Without CIDs, codes are glyph ids. glyph_count_ was checked to be nonzero above, so the
  // subtraction cannot wrap.
  if (t->cids_.empty()) t->highest_cid_ = t->glyph_count_ - 1;

  t->font_ = hb_font_create(face);
  hb_font_t* font = t->font_;
  hb_position_t value = 0;
  // A new hb_font has its scale set to units per em, so every metric read here and by Advance and
  // Extents is in font units. The fallback variant derives ascender and descender when the font
  // states none.
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &value);
  t->ascender_ = value;
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &value);
  t->descender_ = value;
  // Cap height is taken from the font's own metric when it is positive; otherwise from the top of
  // the ink of 'H'; otherwise from the ascender. Glyph returns 0 when there is no 'H', which skips
  // the middle branch.
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &value) && value > 0) {
    t->cap_height_ = value;
  } else if (const std::uint32_t h = t->Glyph('H')) {
    t->cap_height_ = t->Extents(h).y_max;
  } else {
    t->cap_height_ = t->ascender_;
  }
  t->italic_angle_ = hb_style_get_value(font, HB_STYLE_TAG_SLANT_ANGLE);
  t->weight_ = int(std::lround(hb_style_get_value(font, HB_STYLE_TAG_WEIGHT)));
  // A weight outside 1..1000 is replaced by 400, the regular weight.
  if (t->weight_ < 1 || t->weight_ > 1000) t->weight_ = 400;

  // Monospaced: every glyph that advances at all advances as far as the others.
  std::vector<hb_codepoint_t> glyphs(t->glyph_count_);
  for (unsigned g = 0; g < t->glyph_count_; ++g) glyphs[g] = g;
  std::vector<hb_position_t> advances(t->glyph_count_);
  // All advances are fetched in one batch. The strides are the element sizes because both arrays
  // are contiguous.
  hb_font_get_glyph_h_advances(font, t->glyph_count_, glyphs.data(), sizeof(hb_codepoint_t),
                               advances.data(), sizeof(hb_position_t));
  hb_position_t common = 0;
  t->fixed_pitch_ = true;
  // Zero advances, such as those of marks, are skipped, and the first nonzero advance becomes the
  // common one. Advances 0, 600, 0, 600 count as fixed pitch; 600, 500 do not. A face in which no
  // glyph advances also counts as fixed.
  for (hb_position_t a : advances) {
    if (a == 0) continue;
    if (common == 0) common = a;
    if (a != common) {
      t->fixed_pitch_ = false;
      break;
    }
  }
  return t;
}

// The font refers to the face and the face to the blob, so they are released in the reverse of
// their creation order.
Typeface::~Typeface() {
  hb_font_destroy(font_);
  hb_face_destroy(face_);
  hb_blob_destroy(blob_);
}

std::uint32_t Typeface::Glyph(char32_t code_point) const {
  hb_codepoint_t glyph = 0;
  // A cmap entry that points past the glyph count is treated like an unmapped character.
  if (!hb_font_get_nominal_glyph(font_, code_point, &glyph) || glyph >= glyph_count_) return 0;
  return glyph;
}

int Typeface::Advance(std::uint32_t glyph) const { return hb_font_get_glyph_h_advance(font_, glyph); }

GlyphBox Typeface::Extents(std::uint32_t glyph) const {
  hb_glyph_extents_t e{};
  // HarfBuzz gives y_bearing as the top and usually a negative height. Taking the min and max
  // yields an ordered box whatever signs width and height have. A glyph that cannot be measured
  // gives an all-zero box.
  if (!hb_font_get_glyph_extents(font_, glyph, &e)) return {};
  return {std::min(e.x_bearing, e.x_bearing + e.width), std::min(e.y_bearing, e.y_bearing + e.height),
          std::max(e.x_bearing, e.x_bearing + e.width), std::max(e.y_bearing, e.y_bearing + e.height)};
}

std::uint32_t Typeface::Cid(std::uint32_t glyph) const {
  if (cids_.empty()) return glyph;
  // A glyph beyond the charset gets CID 0.
  return glyph < cids_.size() ? cids_[glyph] : 0;
}

std::string Typeface::PostScriptName() const {
  char buffer[128];
  // On entry, size is the buffer's capacity; on return it is the number of bytes written, so a
  // longer name is cut to 127 bytes before PdfNameCharacters caps it at 63 characters.
  unsigned size = sizeof buffer;
  std::string name;
  if (hb_ot_name_get_utf8(face_, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size,
                          buffer) > 0) {
    name = PdfNameCharacters(std::string_view(buffer, size));
  }
  // Falls back to the file name without its directory (after either kind of slash) and without its
  // last extension. For example, "fonts/Noto Sans.ttf" becomes "NotoSans". When there is no dot,
  // rfind returns npos and the whole name is kept.
  if (name.empty()) {
    std::string_view file = name_;
    file = file.substr(file.find_last_of("/\\") == std::string_view::npos
                           ? 0
                           : file.find_last_of("/\\") + 1);
    name = PdfNameCharacters(file.substr(0, file.rfind('.')));
  }
  return name.empty() ? "Font" : name;
}

int FaceIndexWithTable(const FontBytes& bytes, std::uint32_t tag, std::string_view table) {
  hb_blob_t* blob = BlobOf(bytes);
  const unsigned faces = hb_face_count(blob);
  int found = -1;
  // Each face is created and its table compared byte for byte, and the loop stops at the first
  // match.
  for (unsigned i = 0; i < faces && found < 0; ++i) {
    hb_face_t* face = hb_face_create(blob, i);
    if (TableBytes(face, tag) == table) found = int(i);
    hb_face_destroy(face);
  }
  hb_blob_destroy(blob);
  return found;
}

bool CmapHasCodePoint(std::string_view cmap, std::string_view maxp, char32_t code_point) {
  // Builds a font from just these two tables so that HarfBuzz's cmap lookup can be run on tables
  // given apart from their file.
  hb_face_t* builder = hb_face_builder_create();
  for (auto [tag, data] : {std::pair{FontTag("cmap"), cmap}, std::pair{FontTag("maxp"), maxp}}) {
    // DUPLICATE copies the bytes, so the builder does not depend on how long the caller's views
    // live.
    hb_blob_t* blob = hb_blob_create(data.data(), unsigned(data.size()), HB_MEMORY_MODE_DUPLICATE,
                                     nullptr, nullptr);
    hb_face_builder_add_table(builder, tag, blob);
    hb_blob_destroy(blob);
  }
  // Referencing a builder's blob serializes its tables into a font file, so the builder can be
  // released right after.
  hb_blob_t* font_blob = hb_face_reference_blob(builder);
  hb_face_destroy(builder);
  hb_face_t* face = hb_face_create(font_blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_codepoint_t glyph = 0;
  // Glyph 0 is the missing glyph, so a mapping to it counts as not found.
  const bool found = hb_font_get_nominal_glyph(font, code_point, &glyph) && glyph != 0;
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(font_blob);
  return found;
}

}  // namespace pageout::converter
