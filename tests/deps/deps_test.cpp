// The converter's libraries, as this build links them: libdeflate writes zlib streams that zlib
// reads back, utf8proc gives the terminal's column widths, HarfBuzz reads faces from memory and
// subsets TrueType and CFF-based fonts into small fonts that it reads back.
#include <gtest/gtest.h>

#include <hb-subset.h>
#include <hb.h>
#include <libdeflate.h>
#include <utf8proc.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string FontPath(const std::string& relative) {
  // PAGEOUT_FONT_DIR overrides the system font directory that the font paths are resolved against.
  const char* dir = std::getenv("PAGEOUT_FONT_DIR");
  return std::string(dir != nullptr ? dir : "/usr/share/fonts") + "/" + relative;
}

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The whole file is read; a path that cannot be opened gives an empty vector, which the size
  // assert in the subset test catches.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// This frees the compressor on every exit, including an early return from a failed ASSERT.
struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

std::string PageStream(std::size_t size) {
  std::string text;
  for (unsigned line = 0; text.size() < size; ++line) {
    text += "BT /F1 10 Tf 36 " + std::to_string(560 - (line % 60) * 9) + " Td (Line " +
            std::to_string(line) + " of the listing, with its columns) Tj ET\n";
  }
  text.resize(size);
  return text;
}

// This is an xorshift32 generator with a fixed seed, so the bytes are the same on every run and
// deflate cannot shrink them.
std::string NoiseBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u;
  for (char& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<char>(state & 0xFFu);
  }
  return bytes;
}

TEST(Libdeflate, ZlibStreamsInflateBackToTheSameBytes) {
  struct Case {
    const char* name;
    std::string input;
    double max_ratio;  // compressed size at most this part of the input, plus the stream's frame
  };
  // The empty and one-byte inputs are bounded by the frame allowance (0 * 100 + 16 = 16 bytes for
  // the empty one). Noise may grow by 1%, and the page stream must shrink to a quarter.
  const Case cases[] = {
      {"empty", "", 100.0},
      {"one byte", "x", 100.0},
      {"page stream", PageStream(1 << 20), 0.25},
      {"noise", NoiseBytes(70000), 1.01},
  };
  // These are the fastest level, a middle level and libdeflate's highest level, 12.
  for (int level : {1, 6, 12}) {
    Compressor compressor(libdeflate_alloc_compressor(level));
    ASSERT_NE(compressor, nullptr) << "level " << level;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      // The buffer is sized by the compress bound, so a zero result here can only mean failure.
      std::vector<unsigned char> out(
          libdeflate_zlib_compress_bound(compressor.get(), c.input.size()));
      std::size_t size = libdeflate_zlib_compress(compressor.get(), c.input.data(),
                                                  c.input.size(), out.data(), out.size());
      ASSERT_GT(size, 0u);
      EXPECT_LE(static_cast<double>(size), c.max_ratio * static_cast<double>(c.input.size()) + 16);

      // The buffer is one byte larger than the input, so an over-long decoded result shows in
      // back_size instead of being cut off.
      std::string back(c.input.size() + 1, '\0');
      // uncompress reads the capacity from back_size and writes the decoded length back into it.
      uLongf back_size = static_cast<uLongf>(back.size());
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &back_size, out.data(),
                           static_cast<uLong>(size)),
                Z_OK);
      back.resize(back_size);
      // Comparing with == inside EXPECT_TRUE keeps a failure from printing both strings, one of
      // which is a megabyte.
      EXPECT_TRUE(back == c.input);
    }
  }
}

TEST(Libdeflate, OutputThatDoesNotFitIsReportedAsZero) {
  Compressor compressor(libdeflate_alloc_compressor(1));
  ASSERT_NE(compressor, nullptr);
  const std::string noise = NoiseBytes(4096);
  // Noise cannot fit in half its size, so libdeflate must report the failure by returning 0.
  std::vector<unsigned char> out(noise.size() / 2);
  EXPECT_EQ(libdeflate_zlib_compress(compressor.get(), noise.data(), noise.size(), out.data(),
                                     out.size()),
            0u);
}

TEST(Utf8proc, VersionOfTheHeaderIsTheVersionLinked) {
  // The version compiled in from the header macros is compared with the version string the linked
  // library reports.
  const std::string header = std::to_string(UTF8PROC_VERSION_MAJOR) + "." +
                             std::to_string(UTF8PROC_VERSION_MINOR) + "." +
                             std::to_string(UTF8PROC_VERSION_PATCH);
  EXPECT_EQ(header, utf8proc_version());
}

TEST(Utf8proc, ColumnWidthsAndClassesAreTheTerminals) {
  struct Case {
    utf8proc_int32_t code_point;
    int width;
    utf8proc_category_t category;
  };
  // Combining marks and control characters take no columns, and East Asian wide, fullwidth and
  // emoji characters take two.
  const Case cases[] = {
      {'A', 1, UTF8PROC_CATEGORY_LU},
      {0x00E9, 1, UTF8PROC_CATEGORY_LL},     // e with acute, precomposed
      {0x0301, 0, UTF8PROC_CATEGORY_MN},     // combining acute accent
      {0x4E2D, 2, UTF8PROC_CATEGORY_LO},     // CJK ideograph
      {0xFF21, 2, UTF8PROC_CATEGORY_LU},     // fullwidth A
      {0xAC00, 2, UTF8PROC_CATEGORY_LO},     // Hangul syllable
      {0x2500, 1, UTF8PROC_CATEGORY_SO},     // box drawing
      {0x0007, 0, UTF8PROC_CATEGORY_CC},     // a control character
      {0x1F600, 2, UTF8PROC_CATEGORY_SO},    // emoji, outside the BMP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_point);
    EXPECT_EQ(utf8proc_charwidth(c.code_point), c.width);
    EXPECT_EQ(utf8proc_category(c.code_point), c.category);
  }
}

TEST(Utf8proc, DecodesUtf8AndRejectsMalformedSequences) {
  // The literal is split so that the 'e' is not read as part of the preceding \xAD hex escape.
  const std::string text = "\xE4\xB8\xAD" "e\xCC\x81";  // U+4E2D, e, U+0301
  std::vector<utf8proc_int32_t> decoded;
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t cp = 0;
    // utf8proc_iterate returns the number of bytes consumed, or a negative value on error; at
    // advances by that count.
    utf8proc_ssize_t n = utf8proc_iterate(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
        static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    ASSERT_GT(n, 0);
    decoded.push_back(cp);
    at += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(decoded, (std::vector<utf8proc_int32_t>{0x4E2D, 'e', 0x0301}));

  // These are an overlong form, an encoded surrogate, a cut-off sequence and a byte that never
  // occurs in UTF-8; the failure message gives only the length, since the bytes are not printable.
  for (const std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE4\xB8", "\xFF"}) {
    utf8proc_int32_t cp = 0;
    EXPECT_LT(utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bad.data()),
                               static_cast<utf8proc_ssize_t>(bad.size()), &cp),
              0)
        << "bytes: " << bad.size();
  }
}

struct BlobDeleter {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct FaceDeleter {
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct FontDeleter {
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
struct SubsetInputDeleter {
  void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDeleter>;
using Face = std::unique_ptr<hb_face_t, FaceDeleter>;
using Font = std::unique_ptr<hb_font_t, FontDeleter>;
using SubsetInput = std::unique_ptr<hb_subset_input_t, SubsetInputDeleter>;

// A face over bytes in memory, as the converter reads its fonts; the bytes must outlive the face.
Face FaceFromBytes(const std::vector<char>& bytes, unsigned index) {
  // READONLY with no destroy callback makes the blob point into bytes, while the face keeps its
  // own reference to the blob after this one is released.
  Blob blob(hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  return Face(hb_face_create(blob.get(), index));
}

TEST(HarfBuzz, VersionOfTheHeaderIsTheVersionLinked) {
  EXPECT_STREQ(hb_version_string(), HB_VERSION_STRING);
}

TEST(HarfBuzz, SubsetsHoldTheChosenCharactersAndAreSmall) {
  struct Case {
    const char* file;
    unsigned index;
    std::vector<hb_codepoint_t> kept;
    hb_codepoint_t dropped;
    hb_tag_t outline_table;  // glyf for TrueType outlines, CFF for the CFF-based fonts
  };
  // The collection is opened at face index 0; the dropped character is a code point left out of
  // the kept set.
  const Case cases[] = {
      {"truetype/dejavu/DejaVuSansMono.ttf", 0, {'A', 'g', 0x0416, 0x2500}, 'Z',
       HB_TAG('g', 'l', 'y', 'f')},
      {"opentype/noto/NotoSansCJK-Regular.ttc", 0, {'A', 0x4E2D, 0x6587, 0xAC00}, 0x5B57,
       HB_TAG('C', 'F', 'F', ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<char> bytes = ReadFile(FontPath(c.file));
    // A missing font gives an empty vector, so the size check fails here and names the path.
    ASSERT_GT(bytes.size(), 100000u) << "cannot read " << FontPath(c.file);
    Face face = FaceFromBytes(bytes, c.index);
    ASSERT_GT(hb_face_get_glyph_count(face.get()), 1000u);
    Font font(hb_font_create(face.get()));
    hb_codepoint_t glyph = 0;
    ASSERT_TRUE(hb_font_get_nominal_glyph(font.get(), 'A', &glyph));
    EXPECT_NE(glyph, 0u);
    // The advance of 'A' is kept so it can be compared with the subset's.
    const hb_position_t advance_a = hb_font_get_glyph_h_advance(font.get(), glyph);
    EXPECT_GT(advance_a, 0);

    SubsetInput input(hb_subset_input_create_or_fail());
    ASSERT_NE(input, nullptr);
    // The kept code points go into the input's Unicode set, and only those characters are mapped
    // in the subset.
    for (hb_codepoint_t cp : c.kept) hb_set_add(hb_subset_input_unicode_set(input.get()), cp);
    Face subset(hb_subset_or_fail(face.get(), input.get()));
    ASSERT_NE(subset, nullptr);
    Blob subset_blob(hb_face_reference_blob(subset.get()));
    unsigned subset_size = hb_blob_get_length(subset_blob.get());
    EXPECT_GT(subset_size, 0u);
    // The subset must be under a tenth of the original file.
    EXPECT_LT(subset_size, bytes.size() / 10) << "subset of " << subset_size << " bytes";

    // The subset's bytes, read back as a font of their own.
    const char* data = hb_blob_get_data(subset_blob.get(), nullptr);
    const std::vector<char> subset_bytes(data, data + subset_size);
    Face reread = FaceFromBytes(subset_bytes, 0);
    // The count must exceed the kept characters (the subset also holds glyph 0), with room for a
    // few glyphs the subset brings in besides them: for four kept characters, 5 to 9 glyphs.
    EXPECT_LE(hb_face_get_glyph_count(reread.get()), 2 * c.kept.size() + 1);
    EXPECT_GT(hb_face_get_glyph_count(reread.get()), c.kept.size());
    // The outline table must survive, glyf or CFF depending on the font.
    Blob outlines(hb_face_reference_table(reread.get(), c.outline_table));
    EXPECT_GT(hb_blob_get_length(outlines.get()), 0u);
    Font reread_font(hb_font_create(reread.get()));
    for (hb_codepoint_t cp : c.kept) {
      SCOPED_TRACE(cp);
      EXPECT_TRUE(hb_font_get_nominal_glyph(reread_font.get(), cp, &glyph));
    }
    ASSERT_TRUE(hb_font_get_nominal_glyph(reread_font.get(), 'A', &glyph));
    EXPECT_EQ(hb_font_get_glyph_h_advance(reread_font.get(), glyph), advance_a);
    // The character left out of the input must have no glyph in the subset.
    EXPECT_FALSE(hb_font_get_nominal_glyph(reread_font.get(), c.dropped, &glyph));
  }
}

TEST(HarfBuzz, BytesThatAreNoFontGiveAnEmptyFace) {
  // The cases are no bytes, text bytes, and a header with a table record that runs past the end of
  // the data.
  const std::vector<char> cases[] = {
      std::vector<char>(),
      std::vector<char>(1000, 'x'),
      // A TrueType header that promises a table beyond the end of the bytes.
      std::vector<char>{0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0, 'c', 'm', 'a', 'p', 0, 0, 0, 0,
                        0, 0, 0x10, 0, 0x7F, 0, 0, 0},
  };
  for (const std::vector<char>& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    Face face = FaceFromBytes(bytes, 0);
    // Bytes that are no font give a face with no glyphs rather than a null face, and a font over
    // it finds nothing.
    EXPECT_EQ(hb_face_get_glyph_count(face.get()), 0u);
    Font font(hb_font_create(face.get()));
    hb_codepoint_t glyph = 0;
    EXPECT_FALSE(hb_font_get_nominal_glyph(font.get(), 'A', &glyph));
  }
}

}  // namespace
