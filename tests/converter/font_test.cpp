// Unit tests of the font machinery on Debian's fonts: faces and the reasons a font cannot serve,
// the CFF charset, subsets read back by HarfBuzz, the PDF objects of an embedded font, and the
// choice of fonts through a fake font service.
#include <gtest/gtest.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "converter/font_cff.h"
#include "converter/font_face.h"
#include "converter/font_pdf.h"
#include "converter/font_source.h"
#include "converter/font_subset.h"

namespace pageout::converter {
namespace {

// The root of the system font tree, given at build time; the three Debian fonts below must be
// found under it.
const std::string kFonts = PAGEOUT_SYSTEM_FONTS;
const std::string kDejaVuMono = kFonts + "/truetype/dejavu/DejaVuSansMono.ttf";
const std::string kNotoCjk = kFonts + "/opentype/noto/NotoSansCJK-Regular.ttc";
const std::string kNimbusMono = kFonts + "/opentype/urw-base35/NimbusMonoPS-Regular.otf";

// If the file cannot be opened, the stream fails, the check records a failure and an empty string
// comes back rather than null.
FontBytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  EXPECT_TRUE(in.good() || in.eof()) << path;
  return std::make_shared<const std::string>(data.str());
}

// The fonts are read once for all tests.
const FontBytes& Bytes(const std::string& path) {
  // operator[] adds a null entry for a new path, which is then filled, so each path is read from
  // disk at most once.
  static std::map<std::string, FontBytes> cache;
  auto& bytes = cache[path];
  if (!bytes) bytes = ReadBytes(path);
  return bytes;
}

// On failure the reason is recorded and null is returned, so callers still ASSERT on the result
// before using it.
std::shared_ptr<const Typeface> OpenFace(const std::string& path, unsigned index = 0) {
  std::string reason;
  std::shared_ptr<const Typeface> face = Typeface::Open(path, Bytes(path), index, &reason);
  EXPECT_TRUE(face) << reason;
  return face;
}

// An absent table gives an empty blob, and the null check makes that an empty string.
std::string TableOf(hb_face_t* face, const char* tag) {
  hb_blob_t* blob = hb_face_reference_table(face, hb_tag_from_string(tag, 4));
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::string bytes(data ? data : "", length);
  hb_blob_destroy(blob);
  return bytes;
}

// A font made of the tables of `source` minus `drop`, plus `add`.
FontBytes RebuildFont(const FontBytes& source, const std::set<std::string>& drop,
                      const std::map<std::string, std::string>& add) {
  // The blob borrows the source bytes read-only; the source stays alive until every HarfBuzz
  // object made from it is destroyed below.
  hb_blob_t* blob = hb_blob_create(source->data(), unsigned(source->size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_face_t* builder = hb_face_builder_create();
  hb_tag_t tags[64];
  unsigned count = 64;
  // At most 64 tags are read; on return count holds the number actually filled in.
  hb_face_get_table_tags(face, 0, &count, tags);
  for (unsigned i = 0; i < count; ++i) {
    // Zero-filled so that the four tag characters form a C string for the lookup in drop.
    char name[5] = {};
    hb_tag_to_string(tags[i], name);
    if (drop.count(name)) continue;
    hb_blob_t* table = hb_face_reference_table(face, tags[i]);
    // The builder keeps its own reference to the table, so this reference is released at once.
    hb_face_builder_add_table(builder, tags[i], table);
    hb_blob_destroy(table);
  }
  for (const auto& [tag, data] : add) {
    // DUPLICATE copies the bytes, so the strings in add need not outlive the builder.
    hb_blob_t* table = hb_blob_create(data.data(), unsigned(data.size()),
                                      HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
    hb_face_builder_add_table(builder, hb_tag_from_string(tag.data(), 4), table);
    hb_blob_destroy(table);
  }
  // The builder face's blob is the assembled font file; it is copied into a shared string before
  // the builder goes.
  hb_blob_t* built = hb_face_reference_blob(builder);
  unsigned length = 0;
  const char* data = hb_blob_get_data(built, &length);
  auto bytes = std::make_shared<const std::string>(data, length);
  hb_blob_destroy(built);
  hb_face_destroy(builder);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return bytes;
}

// A small TrueType font with a character map: DejaVu Sans Mono cut down to "Aa".
FontBytes SmallTrueType() {
  // A subset keeping only 'A' and 'a' still has outlines, a character map and a head table.
  // Dropping or damaging one of them at a time gives each reason in the test below.
  const FontBytes& mono = Bytes(kDejaVuMono);
  hb_blob_t* blob = hb_blob_create(mono->data(), unsigned(mono->size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  hb_set_add(hb_subset_input_unicode_set(input), 'A');
  hb_set_add(hb_subset_input_unicode_set(input), 'a');
  hb_face_t* subset = hb_subset_or_fail(face, input);
  hb_blob_t* result = hb_face_reference_blob(subset);
  unsigned length = 0;
  const char* data = hb_blob_get_data(result, &length);
  auto bytes = std::make_shared<const std::string>(data, length);
  hb_blob_destroy(result);
  hb_face_destroy(subset);
  hb_subset_input_destroy(input);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return bytes;
}

// Whether glyph `renumbered` of the subset font `program` is glyph `original` of `face`: the same
// advance and the same ink box.
void ExpectSameGlyph(const Typeface& face, std::uint32_t original, const std::string& program,
                     std::uint32_t renumbered) {
  // The subset program is read by HarfBuzz while the original is read by Typeface, so the two
  // paths to one glyph are compared independently.
  hb_blob_t* blob = hb_blob_create(program.data(), unsigned(program.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* sub_face = hb_face_create(blob, 0);
  hb_font_t* sub = hb_font_create(sub_face);
  EXPECT_LT(renumbered, hb_face_get_glyph_count(sub_face));
  // A new HarfBuzz font is scaled to the face's units per em, so its advances are in the same font
  // units that Advance returns.
  EXPECT_EQ(hb_font_get_glyph_h_advance(sub, renumbered), face.Advance(original)) << original;
  hb_glyph_extents_t e{};
  EXPECT_TRUE(hb_font_get_glyph_extents(sub, renumbered, &e));
  const GlyphBox box = face.Extents(original);
  EXPECT_EQ(std::tie(e.x_bearing, e.y_bearing), std::tie(box.x_min, box.y_max)) << original;
  // HarfBuzz measures height downward from y_bearing, so it is negative and equals y_min minus
  // y_max of the box.
  EXPECT_EQ(std::make_pair(e.width, e.height),
            std::make_pair(box.x_max - box.x_min, box.y_min - box.y_max))
      << original;
  hb_font_destroy(sub);
  hb_face_destroy(sub_face);
  hb_blob_destroy(blob);
}

std::vector<std::uint32_t> GlyphsOf(const Typeface& face, std::u32string_view text) {
  // A character the face lacks is a failure but its 0 is still pushed, so glyphs stay one per
  // character.
  std::vector<std::uint32_t> glyphs;
  for (char32_t c : text) {
    const std::uint32_t g = face.Glyph(c);
    EXPECT_NE(g, 0u) << std::hex << unsigned(c);
    glyphs.push_back(g);
  }
  return glyphs;
}

TEST(Typeface, ReadsMetricsOfTrueTypeAndCidKeyedCff) {
  auto mono = OpenFace(kDejaVuMono);
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->outlines(), Outlines::kTrueType);
  EXPECT_EQ(mono->units_per_em(), 2048u);
  EXPECT_TRUE(mono->fixed_pitch());
  // 1233 units of a 2048-unit em, the same for Latin and Cyrillic since the face is monospaced.
  EXPECT_EQ(mono->Advance(mono->Glyph('A')), 1233);
  EXPECT_EQ(mono->Advance(mono->Glyph(U'Ж')), 1233);
  EXPECT_EQ(mono->Glyph(U'中'), 0u);
  EXPECT_GT(mono->ascender(), mono->cap_height());
  EXPECT_GT(mono->cap_height(), 1000);
  EXPECT_LT(mono->descender(), 0);
  EXPECT_EQ(mono->italic_angle(), 0);
  EXPECT_EQ(mono->weight(), 400);
  EXPECT_EQ(mono->PostScriptName(), "DejaVuSansMono");
  const GlyphBox h = mono->Extents(mono->Glyph('H'));
  EXPECT_EQ(h.y_min, 0);
  // The flat-topped H reaches from the baseline exactly to the cap height the face reports.
  EXPECT_EQ(h.y_max, mono->cap_height());
  EXPECT_FALSE(mono->cid_keyed());
  // In a face that is not CID-keyed, the CID of a glyph is its glyph number.
  EXPECT_EQ(mono->Cid(mono->Glyph('A')), mono->Glyph('A'));

  auto cjk = OpenFace(kNotoCjk, 0);
  ASSERT_TRUE(cjk);
  EXPECT_EQ(cjk->outlines(), Outlines::kCff);
  EXPECT_TRUE(cjk->cid_keyed());
  EXPECT_FALSE(cjk->fixed_pitch());
  EXPECT_EQ(cjk->units_per_em(), 1000u);
  EXPECT_EQ(cjk->Advance(cjk->Glyph(U'中')), 1000);
  EXPECT_NE(cjk->Glyph(U'한'), 0u);
  EXPECT_NE(cjk->Cid(cjk->Glyph(U'中')), 0u);
  EXPECT_EQ(cjk->PostScriptName(), "NotoSansCJKjp-Regular");

  auto nimbus = OpenFace(kNimbusMono);
  ASSERT_TRUE(nimbus);
  EXPECT_EQ(nimbus->outlines(), Outlines::kCff);
  EXPECT_FALSE(nimbus->cid_keyed());
  EXPECT_TRUE(nimbus->fixed_pitch());
}

TEST(Typeface, FontsThatCannotServeSayWhyNamingTheFile) {
  const FontBytes mono = Bytes(kDejaVuMono);
  const FontBytes small = SmallTrueType();
  // A table directory that promises more than the file holds.
  std::string long_table = *small;
  // The table directory has a 12-byte header, then records of tag, checksum, offset and length,
  // four bytes each. Byte 24 is therefore the high byte of the first record's big-endian length,
  // and 0x7f there makes that length more than two billion bytes.
  long_table[12 + 12] = char(0x7f);  // the first table's length
  // A collection whose second face lies beyond the end of the file.
  std::string collection = "ttcf";
  collection += std::string("\0\1\0\0\0\0\0\2\0\0\0\24\0\0\xff\xff", 16);
  collection += small->substr(0, 200);

  // Each case holds the file name passed, the bytes, the face index and the whole reason expected,
  // which always starts with that name.
  const std::vector<std::tuple<std::string, FontBytes, unsigned, std::string>> cases = {
      {"notes.txt", std::make_shared<const std::string>("Hello, world\nthis is text\n"), 0,
       "notes.txt: not a font file"},
      {"empty.ttf", std::make_shared<const std::string>(), 0, "empty.ttf: not a font file"},
      {"web.woff", std::make_shared<const std::string>("wOFF" + small->substr(4)), 0,
       "web.woff: not a font file"},
      {"cut.ttf", std::make_shared<const std::string>(mono->substr(0, mono->size() / 2)), 0,
       "cut.ttf: truncated font file"},
      {"cut2.ttf", std::make_shared<const std::string>(small->substr(0, 100)), 0,
       "cut2.ttf: truncated font file"},
      {"long.ttf", std::make_shared<const std::string>(long_table), 0,
       "long.ttf: truncated font file"},
      {"two.ttc", std::make_shared<const std::string>(collection), 1,
       "two.ttc: truncated font file"},
      {"mono.ttf", mono, 1, "mono.ttf: face index 1 out of range (the file has 1 face)"},
      {"cjk.ttc", Bytes(kNotoCjk), 10, "cjk.ttc: face index 10 out of range (the file has 10 faces)"},
      {"bitmap.ttf",
       RebuildFont(small, {"glyf", "loca"},
                   {{"EBLC", std::string("\0\2\0\0\0\0\0\0", 8)},
                    {"EBDT", std::string("\0\2\0\0", 4)}}),
       0, "bitmap.ttf: bitmap-only font, no outlines"},
      {"bare.ttf", RebuildFont(small, {"glyf", "loca"}, {}), 0, "bare.ttf: no glyph outlines"},
      {"nomap.ttf", RebuildFont(small, {"cmap"}, {}), 0, "nomap.ttf: no character map"},
      {"nohead.ttf", RebuildFont(small, {"head"}, {}), 0, "nohead.ttf: damaged font file"},
      {"badcff.otf",
       RebuildFont(Bytes(kNimbusMono), {"CFF "}, {{"CFF ", std::string("\1\0\4\4\0\0\0\0", 8)}}),
       0, "badcff.otf: damaged CFF outlines"},
  };
  for (const auto& [name, bytes, index, expected] : cases) {
    std::string reason;
    EXPECT_FALSE(Typeface::Open(name, bytes, index, &reason)) << name;
    EXPECT_EQ(reason, expected);
  }
  // The small font itself is sound.
  std::string reason;
  // The same bytes with nothing removed open, so each failure above comes from its own change.
  auto face = Typeface::Open("small.ttf", small, 0, &reason);
  ASSERT_TRUE(face) << reason;
  EXPECT_NE(face->Glyph('a'), 0u);
}

TEST(CffCharset, CidsOfNotoCjkAndDamagedPrograms) {
  auto cjk = OpenFace(kNotoCjk, 0);
  ASSERT_TRUE(cjk);
  const std::string cff = TableOf(cjk->hb_face(), "CFF ");
  const CffCharset charset = ReadCffCharset(cff);
  ASSERT_EQ(charset.kind, CffCharset::Kind::kCidKeyed);
  // The charset gives one CID per glyph of the face, indexed by glyph number.
  EXPECT_EQ(charset.glyph_count, cjk->glyph_count());
  ASSERT_EQ(charset.cids.size(), charset.glyph_count);
  EXPECT_EQ(charset.cids[0], 0);
  // CIDs are distinct.
  EXPECT_EQ(std::set<std::uint16_t>(charset.cids.begin(), charset.cids.end()).size(),
            charset.cids.size());

  auto nimbus = OpenFace(kNimbusMono);
  ASSERT_TRUE(nimbus);
  EXPECT_EQ(ReadCffCharset(TableOf(nimbus->hb_face(), "CFF ")).kind,
            CffCharset::Kind::kNameKeyed);

  // Cut anywhere before the end of its charset, a program is damaged, never read past its end.
  for (std::size_t size : {std::size_t(0), std::size_t(3), std::size_t(4), std::size_t(40),
                           std::size_t(400), std::size_t(4000), cff.size() / 2}) {
    // Each prefix is a string of its own, so reading past its size reads past the buffer, where a
    // memory checker would catch it.
    EXPECT_EQ(ReadCffCharset(std::string(cff.substr(0, size))).kind, CffCharset::Kind::kDamaged)
        << size;
  }
  std::string bad_major = cff;
  // A major version of 2 in the header's first byte makes the program damaged, even though the
  // rest is intact.
  bad_major[0] = 2;
  EXPECT_EQ(ReadCffCharset(bad_major).kind, CffCharset::Kind::kDamaged);
}

TEST(Subset, TrueTypeSubsetIsSmallAndKeepsTheGlyphs) {
  auto mono = OpenFace(kDejaVuMono);
  ASSERT_TRUE(mono);
  const std::u32string text = U"Hello, wörld ΑΒΓαβγ Жжя ─│┌┐ ∑∞≠";
  const auto glyphs = GlyphsOf(*mono, text);
  FontSubset subset;
  std::string reason;
  ASSERT_TRUE(SubsetTypeface(*mono, glyphs, &subset, &reason)) << reason;
  EXPECT_LT(subset.program.size(), Bytes(kDejaVuMono)->size() / 10);

  std::map<std::uint32_t, std::uint32_t> renumbered(subset.glyph_map.begin(),
                                                    subset.glyph_map.end());
  EXPECT_EQ(renumbered.size(), std::set<std::uint32_t>(glyphs.begin(), glyphs.end()).size() + 1);
  EXPECT_EQ(renumbered.at(0), 0u);
  // HarfBuzz reads the subset back, each glyph under its new number; accented letters are
  // composites, whose parts come along.
  hb_blob_t* blob = hb_blob_create(subset.program.data(), unsigned(subset.program.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  EXPECT_EQ(hb_face_count(blob), 1u);
  hb_face_t* sub = hb_face_create(blob, 0);
  // Parts of composite glyphs are added to the program without being in the map, so its glyph
  // count may run a few above the map's size.
  EXPECT_GE(hb_face_get_glyph_count(sub), renumbered.size());
  EXPECT_LT(hb_face_get_glyph_count(sub), renumbered.size() + 8);
  hb_face_destroy(sub);
  hb_blob_destroy(blob);
  for (char32_t c : text) {
    const std::uint32_t original = mono->Glyph(c);
    ExpectSameGlyph(*mono, original, subset.program, renumbered.at(original));
  }
}

TEST(Subset, CidKeyedCffKeepsTheCidsOfItsGlyphs) {
  auto cjk = OpenFace(kNotoCjk, 0);
  ASSERT_TRUE(cjk);
  const std::u32string text = U"中文日本語한국어漢字";
  const auto glyphs = GlyphsOf(*cjk, text);
  FontSubset subset;
  std::string reason;
  ASSERT_TRUE(SubsetTypeface(*cjk, glyphs, &subset, &reason)) << reason;
  EXPECT_LT(subset.program.size(), 30000u);
  // The program is the bare CFF table, CID-keyed, and each glyph keeps its CID.
  const CffCharset charset = ReadCffCharset(subset.program);
  ASSERT_EQ(charset.kind, CffCharset::Kind::kCidKeyed);
  EXPECT_EQ(charset.glyph_count, subset.glyph_map.size());
  for (const auto& [old_glyph, new_glyph] : subset.glyph_map) {
    ASSERT_LT(new_glyph, charset.cids.size());
    // The new glyph number indexes the subset's charset, whose CID must equal the original glyph's
    // CID.
    EXPECT_EQ(charset.cids[new_glyph], cjk->Cid(old_glyph)) << old_glyph;
  }
}

TEST(Subset, NameKeyedCffKeepsItsGlyphNumbers) {
  auto nimbus = OpenFace(kNimbusMono);
  ASSERT_TRUE(nimbus);
  const auto glyphs = GlyphsOf(*nimbus, U"Az");
  FontSubset subset;
  std::string reason;
  ASSERT_TRUE(SubsetTypeface(*nimbus, glyphs, &subset, &reason)) << reason;
  for (const auto& [old_glyph, new_glyph] : subset.glyph_map) EXPECT_EQ(old_glyph, new_glyph);
  const CffCharset charset = ReadCffCharset(subset.program);
  EXPECT_EQ(charset.kind, CffCharset::Kind::kNameKeyed);
  EXPECT_GT(charset.glyph_count, std::max(glyphs[0], glyphs[1]));
  EXPECT_LT(subset.program.size(), 20000u);
}

TEST(ToUnicodeCMap, RangesCharsSequencesAndBlocks) {
  // Each entry comes with the line it adds to the map; an empty line means the entry joined the
  // range before it.
  const std::vector<std::pair<std::pair<std::uint16_t, std::u32string>, std::string>> lines = {
      // Consecutive codes onto consecutive characters: one range.
      {{0x0024, U"A"}, "<0024> <0026> <0041>\n"},
      {{0x0025, U"B"}, ""},
      {{0x0026, U"C"}, ""},
      // The next code maps to a character out of the run.
      {{0x0027, U"Z"}, "<0027> <005A>\n"},
      // A character beyond the first plane: a surrogate pair.
      {{0x0100, U"\U0001F600"}, "<0100> <D83DDE00>\n"},
      // A glyph drawn for a sequence gives back the whole sequence.
      {{0x0101, U"e\u0301"}, "<0101> <00650301>\n"},
      // A range stops where the characters' last byte would wrap (U+00FF to U+0100).
      {{0x0200, U"\u00fe"}, "<0200> <0201> <00FE>\n"},
      {{0x0201, U"\u00ff"}, ""},
      {{0x0202, U"\u0100"}, "<0202> <0100>\n"},
      // ... and where the codes' last byte would.
      {{0x02ff, U"\u4e00"}, "<02FF> <4E00>\n"},
      {{0x0300, U"\u4e01"}, "<0300> <4E01>\n"},
  };
  std::vector<std::pair<std::uint16_t, std::u32string>> entries;
  std::string ranges, chars;
  for (const auto& [entry, line] : lines) {
    entries.push_back(entry);
    (std::count(line.begin(), line.end(), ' ') == 2 ? ranges : chars) += line;
  }
  const std::string cmap = ToUnicodeCMap(entries);
  // Two ranges (0024 to 0026 and 0200 to 0201) and six lone mappings, each group in one block of
  // its kind.
  EXPECT_NE(cmap.find("2 beginbfrange\n" + ranges + "endbfrange\n"), std::string::npos) << cmap;
  EXPECT_NE(cmap.find("6 beginbfchar\n" + chars + "endbfchar\n"), std::string::npos) << cmap;
  // The first codespace range in the map is the whole two-byte space.
  EXPECT_EQ(cmap.find("begincodespacerange\n<0000> <FFFF>\nendcodespacerange"),
            cmap.find("begincodespacerange"));
  const std::string end = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  EXPECT_EQ(cmap.substr(cmap.size() - end.size()), end);

  // 250 lone mappings: blocks of 100, 100 and 50.
  entries.clear();
  // Codes 0, 2, 4 and so on are never neighbours, so no range forms and 250 lone mappings fill
  // blocks of 100, 100 and 50.
  for (std::uint16_t code = 0; code < 250; ++code) entries.emplace_back(code * 2, U"x");
  const std::string many = ToUnicodeCMap(entries);
  // Two separate "100 beginbfchar" blocks make the first and last match differ.
  EXPECT_NE(many.find("100 beginbfchar"), many.rfind("100 beginbfchar"));
  EXPECT_NE(many.find("50 beginbfchar"), std::string::npos);
  EXPECT_EQ(many.find("beginbfrange"), std::string::npos);
}

TEST(WidthsArray, LeavesOutTheDefaultAndCompactsRuns) {
  // Worked trace of the fourth case: 10 to 12 share 1000 and become "10 12 1000". 13 starts a list
  // with 500, 14 has the default width and is left out, and that gap makes 15 start a list of its
  // own.
  const std::vector<std::tuple<std::vector<std::pair<std::uint16_t, int>>, int, std::string>>
      cases = {
          {{}, 600, "[]"},
          {{{3, 600}, {4, 600}, {9, 600}}, 600, "[]"},
          // Neighbours with different widths share one list; a gap starts another.
          {{{3, 500}, {4, 700}, {8, 1000}}, 600, "[3 [500 700] 8 [1000]]"},
          // Three or more equal widths in a row are a range, within a run of neighbours too.
          {{{10, 1000}, {11, 1000}, {12, 1000}, {13, 500}, {14, 600}, {15, 250}},
           600,
           "[10 12 1000 13 [500] 15 [250]]"},
          {{{1, 300}, {2, 1000}, {3, 1000}, {4, 1000}, {5, 1000}, {6, 300}, {7, 200}},
           600,
           "[1 [300] 2 5 1000 6 [300 200]]"},
      };
  for (const auto& [widths, default_width, expected] : cases) {
    EXPECT_EQ(WidthsArray(widths, default_width), expected);
  }
  // A long array is broken into lines.
  std::vector<std::pair<std::uint16_t, int>> widths;
  // 200 codes with even numbers, each with a width other than the default and none adjacent, give
  // 200 one-width lists inside the outer brackets: 201 '[' in all.
  for (std::uint16_t code = 0; code < 400; code += 2) widths.emplace_back(code, 1000);
  const std::string many = WidthsArray(widths, 600);
  EXPECT_NE(many.find('\n'), std::string::npos);
  EXPECT_EQ(std::count(many.begin(), many.end(), '['), 201);
}

TEST(SubsetTag, SixCapitalsFromTheGlyphSet) {
  // The tag depends only on the glyph set: the same set gives the same tag, and adding or changing
  // a glyph changes it.
  const std::string tag = SubsetTag({0, 3, 17});
  ASSERT_EQ(tag.size(), 6u);
  EXPECT_TRUE(std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  EXPECT_EQ(SubsetTag({0, 3, 17}), tag);
  EXPECT_NE(SubsetTag({0, 3, 18}), tag);
  EXPECT_NE(SubsetTag({0, 3}), tag);
}

// Collects the objects of an embedded font.
class CollectingSink final : public FontObjectSink {
 public:
  void Object(std::uint64_t number, std::string_view value) override {
    objects[number] = std::string(value);
  }
  void Stream(std::uint64_t number, std::string_view entries, std::string_view data) override {
    objects[number] = std::string(entries);
    streams[number] = std::string(data);
  }
  std::map<std::uint64_t, std::string> objects;
  std::map<std::uint64_t, std::string> streams;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(EmbeddedFont, TrueTypeObjectsLeadEachCodeToItsGlyph) {
  auto mono = OpenFace(kDejaVuMono);
  ASSERT_TRUE(mono);
  EmbeddedFont font(mono);
  const std::u32string text = U"Aé─∑";
  std::map<char32_t, std::uint16_t> codes;
  for (char32_t c : text) codes[c] = font.Use(mono->Glyph(c), c);
  // A combining sequence drawn as base and mark: each glyph gives back its own character.
  const std::uint16_t base = font.Use(mono->Glyph('e'), U'e');
  const std::uint16_t mark = font.Use(mono->Glyph(0x301), U'\u0301');
  // A later use of a glyph keeps the code and the text of its first use.
  EXPECT_EQ(font.Use(mono->Glyph('A'), U'Α'), codes['A']);
  EXPECT_EQ(codes['A'], mono->Glyph('A'));
  // 1233 of 2048 units scaled to thousandths of an em is 602.05, written as 602.
  EXPECT_EQ(font.Width(mono->Glyph('A')), 602);  // 1233 of 2048
  // Six objects: Type0 font, CID font, descriptor, font program, ToUnicode map and CIDToGIDMap,
  // numbered 40 to 45 below.
  EXPECT_EQ(font.object_count(), 6u);
  // Characters that no font has: the missing glyph under codes of their own, from the top.
  EXPECT_EQ(font.Missing(0xE000), 0xFFFF);
  EXPECT_EQ(font.Missing(0x10FFFD), 0xFFFE);
  EXPECT_EQ(font.Missing(0xE000), 0xFFFF);

  CollectingSink sink;
  std::string reason;
  ASSERT_TRUE(font.Write(40, sink, &reason)) << reason;
  ASSERT_EQ(sink.objects.size(), 6u);
  EXPECT_EQ(sink.objects.begin()->first, 40u);
  const std::string& type0 = sink.objects[40];
  EXPECT_TRUE(Contains(type0, "/Subtype /Type0")) << type0;
  EXPECT_TRUE(Contains(type0, "/Encoding /Identity-H /DescendantFonts [41 0 R] /ToUnicode 44 0 R"));
  // The base font name starts with six capitals and a '+', read here as seven characters after
  // "/BaseFont /".
  const std::string tag = type0.substr(type0.find("/BaseFont /") + 11, 7);
  EXPECT_EQ(tag[6], '+');
  EXPECT_TRUE(Contains(type0, "+DejaVuSansMono "));
  const std::string& cid_font = sink.objects[41];
  EXPECT_TRUE(Contains(cid_font, "/Subtype /CIDFontType2 /BaseFont /" + tag)) << cid_font;
  // Every glyph used is as wide as the default, so the widths array is empty.
  EXPECT_TRUE(Contains(cid_font, "/FontDescriptor 42 0 R /DW 602 /W [] /CIDToGIDMap 45 0 R"));
  EXPECT_TRUE(Contains(cid_font, "/Registry (Adobe) /Ordering (Identity) /Supplement 0"));
  const std::string& descriptor = sink.objects[42];
  // Flags 5 is FixedPitch (1) plus Symbolic (4), as the PDF standard numbers the flag bits.
  EXPECT_TRUE(Contains(descriptor, "/Flags 5 ")) << descriptor;
  EXPECT_TRUE(Contains(descriptor, "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729"));
  EXPECT_TRUE(Contains(descriptor, "/StemV 88 /FontFile2 43 0 R"));
  // The program stream's only entry is /Length1, the byte count of the program data.
  EXPECT_EQ(sink.objects[43], "/Length1 " + std::to_string(sink.streams[43].size()));

  const std::string& cmap = sink.streams[44];
  for (const auto& [c, code] : codes) {
    char line[40];
    std::snprintf(line, sizeof line, "<%04X> <%04X>", code, unsigned(c));
    EXPECT_TRUE(Contains(cmap, line)) << line << "\n" << cmap;
  }
  // U+10FFFD becomes the surrogate pair DBFF DFFD: 0x10FFFD minus 0x10000 is 0xFFFFD, whose top
  // ten bits 0x3FF go on D800 and low ten bits 0x3FD on DC00.
  EXPECT_TRUE(Contains(cmap, "<FFFE> <DBFFDFFD>\n<FFFF> <E000>\n")) << cmap;
  char line[40];
  std::snprintf(line, sizeof line, "<%04X> <0065>", base);
  EXPECT_TRUE(Contains(cmap, line)) << cmap;
  std::snprintf(line, sizeof line, "<%04X> <0301>", mark);
  EXPECT_TRUE(Contains(cmap, line)) << cmap;

  // Through the CIDToGIDMap each code reaches the glyph that the subset's own map gives.
  const std::string& map = sink.streams[45];
  for (const auto& [c, code] : codes) {
    // The map holds two big-endian bytes per code, indexed by the code itself.
    const std::size_t at = 2u * code;
    ASSERT_LT(at + 1, map.size());
    const unsigned glyph = unsigned(std::uint8_t(map[at])) << 8 | std::uint8_t(map[at + 1]);
    EXPECT_NE(glyph, 0u);
    // The glyph number read from the map is a number in the subset program, compared with the
    // original glyph through its metrics.
    ExpectSameGlyph(*mono, mono->Glyph(c), sink.streams[43], glyph);
  }
  // The map ends at the highest code used, here a missing character's; those lead to the box
  // that stands for a missing character, the font's replacement character.
  EXPECT_EQ(map.size(), 2u * 0x10000);
  ASSERT_NE(mono->Glyph(U'\uFFFD'), 0u);
  EXPECT_EQ(EmbeddedFont(mono).box_glyph(), mono->Glyph(U'\uFFFD'));
  EXPECT_EQ(map.substr(2u * 0xFFFE, 2), map.substr(2u * 0xFFFF, 2));
  const unsigned box = unsigned(std::uint8_t(map[2u * 0xFFFF])) << 8 | std::uint8_t(map[2u * 0xFFFF + 1]);
  EXPECT_NE(box, 0u);
  ExpectSameGlyph(*mono, mono->Glyph(U'\uFFFD'), sink.streams[43], box);

  // The same glyphs give the same objects.
  EmbeddedFont again(mono);
  for (char32_t c : text + U"e\u0301") again.Use(mono->Glyph(c), c);
  again.Missing(0xE000);
  again.Missing(0x10FFFD);
  CollectingSink second;
  ASSERT_TRUE(again.Write(40, second, &reason));
  EXPECT_EQ(second.objects, sink.objects);
  EXPECT_EQ(second.streams, sink.streams);
}

TEST(EmbeddedFont, CidKeyedCffWritesCidsThatTheEmbeddedCharsetHolds) {
  auto cjk = OpenFace(kNotoCjk, 0);
  ASSERT_TRUE(cjk);
  EmbeddedFont font(cjk);
  const std::u32string text = U"中文한국어ｱ A";
  std::set<std::uint16_t> codes;
  for (char32_t c : text) {
    const std::uint16_t code = font.Use(cjk->Glyph(c), c);
    // For a CID-keyed face the code is the glyph's CID rather than its glyph number.
    EXPECT_EQ(code, cjk->Cid(cjk->Glyph(c)));
    codes.insert(code);
  }
  // One object fewer than the TrueType case; here the program is object 10 and the ToUnicode map
  // 11.
  EXPECT_EQ(font.object_count(), 5u);
  // Its CIDs run from 0 to 65534: one missing character gets the last code, which the charset
  // lacks, the next one CID 0.
  EXPECT_EQ(cjk->highest_cid(), 0xFFFEu);
  EXPECT_EQ(font.Missing(0xE000), 0xFFFF);
  EXPECT_EQ(font.Missing(0xE001), 0);
  CollectingSink sink;
  std::string reason;
  ASSERT_TRUE(font.Write(7, sink, &reason)) << reason;
  ASSERT_EQ(sink.objects.size(), 5u);
  EXPECT_TRUE(Contains(sink.objects[8], "/Subtype /CIDFontType0 ")) << sink.objects[8];
  // Ideographs and the missing glyph are 1000 wide, Hangul 920 in this font: the commonest width
  // is the default, the others are listed.
  const std::string& cid_font = sink.objects[8];
  // The commonest width among the glyphs used is the default, so only glyphs of other widths
  // appear in /W.
  EXPECT_TRUE(Contains(cid_font, "/DW 1000 /W [")) << cid_font;
  for (char32_t c : text) {
    const std::uint32_t code = cjk->Cid(cjk->Glyph(c));
    const int width = font.Width(cjk->Glyph(c));
    const std::string entry = std::to_string(code) + " [" + std::to_string(width) + "]";
    // A code is listed, as "code [width]" after a space or an opening bracket, exactly when its
    // width differs from 1000.
    EXPECT_EQ(Contains(cid_font, " " + entry) || Contains(cid_font, "[" + entry), width != 1000)
        << std::hex << unsigned(c);
  }
  EXPECT_EQ(font.Width(cjk->Glyph(U'한')), 920);
  const CffCharset charset = ReadCffCharset(sink.streams[10]);
  ASSERT_EQ(charset.kind, CffCharset::Kind::kCidKeyed);
  const std::set<std::uint16_t> embedded(charset.cids.begin(), charset.cids.end());
  for (std::uint16_t code : codes) EXPECT_TRUE(embedded.count(code)) << code;
  // The code of the first missing character, 0xFFFF, is past the face's highest CID and so is not
  // in the embedded charset.
  EXPECT_FALSE(embedded.count(0xFFFF));
  EXPECT_TRUE(Contains(sink.streams[11], "<FFFF> <E000>")) << sink.streams[11];
  EXPECT_TRUE(Contains(sink.streams[11], "<0000> <E001>")) << sink.streams[11];
  // The embedded CIDs are those used plus CID 0, with nothing more.
  EXPECT_EQ(embedded.size(), codes.size() + 1);  // and CID 0
}

TEST(EmbeddedFont, NameKeyedCffWritesGlyphNumbers) {
  auto nimbus = OpenFace(kNimbusMono);
  ASSERT_TRUE(nimbus);
  EmbeddedFont font(nimbus);
  const std::uint32_t a = nimbus->Glyph('A'), z = nimbus->Glyph('z');
  // A name-keyed program keeps its glyph numbers, so the code is the glyph number itself.
  EXPECT_EQ(font.Use(a, U'A'), a);
  EXPECT_EQ(font.Use(z, U'z'), z);
  CollectingSink sink;
  std::string reason;
  ASSERT_TRUE(font.Write(1, sink, &reason)) << reason;
  EXPECT_TRUE(Contains(sink.objects[2], "/Subtype /CIDFontType0 ")) << sink.objects[2];
  // The face is monospaced at 600 thousandths, so no width is listed.
  EXPECT_TRUE(Contains(sink.objects[2], "/DW 600 /W []"));
  EXPECT_TRUE(Contains(sink.objects[3], "/Flags 5 ")) << sink.objects[3];
  // A reader takes the codes as glyph numbers of the embedded program, which keeps them.
  const CffCharset charset = ReadCffCharset(sink.streams[4]);
  EXPECT_EQ(charset.kind, CffCharset::Kind::kNameKeyed);
  EXPECT_GT(charset.glyph_count, std::max(a, z));
}

// A font service with fonts of its own: locations name fixtures.
class FakeFontSystem final : public FontSystem {
 public:
  std::vector<FontLocation> Primary() override {
    ++primary_calls;
    return primary;
  }
  std::vector<FontLocation> Fallbacks(char32_t code_point) override {
    ++fallback_calls[code_point];
    return fallbacks;
  }
  // A name not among the files fails with a fixed reason; a known name gives its bytes and the
  // asked index, with no check that the bytes are a font.
  bool Load(const FontLocation& location, LoadedFont* font, std::string* reason) override {
    ++loads[location.name];
    if (!files.count(location.name)) {
      *reason = "No such file or directory";
      return false;
    }
    *font = {location.name, files[location.name], location.index};
    return true;
  }
  bool ReadFile(const std::string& path, FontBytes* bytes, std::string* reason) override {
    if (!files.count(path)) {
      *reason = "No such file or directory";
      return false;
    }
    *bytes = files[path];
    return true;
  }

  std::map<std::string, FontBytes> files;
  std::vector<FontLocation> primary;
  std::vector<FontLocation> fallbacks;
  int primary_calls = 0;
  std::map<char32_t, int> fallback_calls;
  std::map<std::string, int> loads;
};

TEST(FontChooser, UserFontsThenPrimaryThenFallbacksInOrder) {
  FakeFontSystem system;
  system.files = {{"mono.ttf", Bytes(kDejaVuMono)},
                  {"cjk.ttc", Bytes(kNotoCjk)},
                  {"small.ttf", SmallTrueType()},
                  {"text.txt", std::make_shared<const std::string>("not a font at all")}};
  system.primary = {{"mono.ttf", 0}};
  // The service lists a file that is no font, one that is gone, then the CJK collection's
  // second face.
  system.fallbacks = {{"text.txt", 0}, {"gone.ttf", 0}, {"cjk.ttc", 1}, {"mono.ttf", 0}};

  FontChooser chooser(&system);
  std::string reason;
  // User fonts become the first faces, here face 0, before the service is asked for anything.
  ASSERT_TRUE(chooser.OpenUserFonts({{"small.ttf", 0}}, &reason)) << reason;
  ASSERT_EQ(chooser.face_count(), 1u);

  const FontChoice a = chooser.Find('a');  // the user's font has it
  EXPECT_EQ(a.face, 0);
  EXPECT_EQ(a.glyph, chooser.face(0)->Glyph('a'));
  // The primary is not fetched while the user's font has the character.
  EXPECT_EQ(system.primary_calls, 0);
  const FontChoice b = chooser.Find('b');  // the user's font lacks it: the primary
  // The primary is loaded when first needed and takes the next face number.
  EXPECT_EQ(b.face, 1);
  EXPECT_EQ(chooser.face(1)->name(), "mono.ttf");
  EXPECT_EQ(b.glyph, chooser.face(1)->Glyph('b'));
  EXPECT_TRUE(system.fallback_calls.empty());
  const FontChoice han = chooser.Find(U'中');  // neither: the first usable fallback
  ASSERT_TRUE(han.found());
  EXPECT_EQ(chooser.face(std::size_t(han.face))->name(), "cjk.ttc");
  EXPECT_EQ(chooser.face(std::size_t(han.face))->index(), 1u);
  EXPECT_EQ(han.glyph, chooser.face(std::size_t(han.face))->Glyph(U'中'));
  // Neither private-use character is in any font the service lists, so no face is found.
  EXPECT_FALSE(chooser.Find(0xE000).found());
  EXPECT_FALSE(chooser.Find(0x10FFFD).found());

  // Asked again, the answers come from the table: the service is not asked, nothing is loaded.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(chooser.Find(U'中').face, han.face);
    EXPECT_EQ(chooser.Find('b').face, 1);
    EXPECT_FALSE(chooser.Find(0xE000).found());
    EXPECT_FALSE(chooser.Find(0x10FFFD).found());
  }
  EXPECT_EQ(system.primary_calls, 1);
  EXPECT_EQ(system.fallback_calls[U'中'], 1);
  EXPECT_EQ(system.fallback_calls[0xE000], 1);
  EXPECT_EQ(system.fallback_calls[0x10FFFD], 1);
  // Each location is loaded once overall, even ones that failed and mono.ttf, which is both
  // primary and fallback, so failures and loaded faces are both remembered.
  for (const auto& [name, count] : system.loads) EXPECT_EQ(count, 1) << name;
  // Another character of the same collection face reuses the face.
  EXPECT_EQ(chooser.Find(U'文').face, han.face);
  // User font, primary and the CJK face: the failed locations add no face.
  EXPECT_EQ(chooser.face_count(), 3u);
}

TEST(FontChooser, UserFontThatCannotServeEndsTheRunWithItsReason) {
  FakeFontSystem system;
  system.files = {{"mono.ttf", Bytes(kDejaVuMono)},
                  {"notes.txt", std::make_shared<const std::string>("plain text, not a font")}};
  const std::vector<std::pair<std::vector<UserFont>, std::string>> cases = {
      {{{"mono.ttf", 0}, {"notes.txt", 0}}, "notes.txt: not a font file"},
      {{{"missing.ttf", 0}}, "missing.ttf: No such file or directory"},
      {{{"mono.ttf", 2}}, "mono.ttf: face index 2 out of range (the file has 1 face)"},
  };
  for (const auto& [fonts, expected] : cases) {
    FontChooser chooser(&system);
    std::string reason;
    // The first font that cannot serve stops the run, and its reason is prefixed with its path.
    EXPECT_FALSE(chooser.OpenUserFonts(fonts, &reason));
    EXPECT_EQ(reason, expected);
  }
  // Without a font service, the user's fonts alone serve.
  FontChooser alone(nullptr);
  std::string reason;
  // With no service even a user font cannot be read, so opening it fails and no character is
  // found.
  EXPECT_FALSE(alone.OpenUserFonts({{"mono.ttf", 0}}, &reason));
  EXPECT_FALSE(alone.Find('A').found());
}

TEST(FontChooser, NoPrimaryStillFindsFallbacks) {
  FakeFontSystem system;
  system.files = {{"mono.ttf", Bytes(kDejaVuMono)}};
  system.primary = {{"gone.ttf", 0}};
  system.fallbacks = {{"mono.ttf", 0}};
  FontChooser chooser(&system);
  const FontChoice a = chooser.Find('A');
  // The primary failed to load, so the first face is the fallback, mono.ttf.
  EXPECT_EQ(a.face, 0);
  EXPECT_EQ(system.loads["gone.ttf"], 1);
  // The only fallback lacks the ideograph, and no other face is tried.
  EXPECT_FALSE(chooser.Find(U'中').found());
}

TEST(UserFont, FileOrFileAndIndex) {
  // An index is split off only after the last colon when digits follow it, the path before it is
  // not empty, it is not a drive letter and the number fits. Otherwise the whole argument is the
  // path with index 0.
  const std::vector<std::tuple<std::string, std::string, unsigned>> cases = {
      {"font.ttf", "font.ttf", 0},
      {"cjk.ttc:3", "cjk.ttc", 3},
      {"C:\\Fonts\\msgothic.ttc:1", "C:\\Fonts\\msgothic.ttc", 1},
      {"C:font.ttf", "C:font.ttf", 0},
      {"odd:name", "odd:name", 0},
      {"trailing:", "trailing:", 0},
      {":5", ":5", 0},
      {"big.ttc:12345678901", "big.ttc:12345678901", 0},
  };
  for (const auto& [argument, path, index] : cases) {
    const UserFont font = ParseUserFont(argument);
    EXPECT_EQ(font.path, path) << argument;
    EXPECT_EQ(font.index, index) << argument;
  }
}

TEST(FaceIndexWithTable, FindsTheFaceOfACollectionByOneOfItsTables) {
  const FontBytes& collection = Bytes(kNotoCjk);
  for (unsigned index : {0u, 3u, 9u}) {
    auto face = OpenFace(kNotoCjk, index);
    ASSERT_TRUE(face);
    // The face whose "name" table has exactly these bytes is found; each face of the collection
    // has its own.
    EXPECT_EQ(FaceIndexWithTable(collection, FontTag("name"), TableOf(face->hb_face(), "name")),
              int(index));
  }
  // Bytes matching no face's table give -1.
  EXPECT_EQ(FaceIndexWithTable(collection, FontTag("name"), "no such table"), -1);
  auto mono = OpenFace(kDejaVuMono);
  // A single font, not a collection, answers 0 when its table matches.
  EXPECT_EQ(FaceIndexWithTable(Bytes(kDejaVuMono), FontTag("head"), TableOf(mono->hb_face(), "head")),
            0);
}

TEST(CmapHasCodePoint, AnswersFromTheTwoTablesAlone) {
  auto cjk = OpenFace(kNotoCjk, 0);
  ASSERT_TRUE(cjk);
  const std::string cmap = TableOf(cjk->hb_face(), "cmap");
  const std::string maxp = TableOf(cjk->hb_face(), "maxp");
  // The answer comes from the raw cmap and maxp tables without a face, and covers code points
  // beyond the first plane.
  EXPECT_TRUE(CmapHasCodePoint(cmap, maxp, U'中'));
  EXPECT_TRUE(CmapHasCodePoint(cmap, maxp, 0x20B9F));  // beyond the first plane
  EXPECT_FALSE(CmapHasCodePoint(cmap, maxp, 0xE000));
  // Empty tables have no character at all.
  EXPECT_FALSE(CmapHasCodePoint("", "", 'A'));
}

}  // namespace
}  // namespace pageout::converter
