// fontconfig, as the POSIX converter finds its fonts: the "monospace" match first, then the sorted
// fallback list for a character that the match lacks.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

Pattern MonospacePattern() {
  // The pattern is built from the name and then has the configuration's and the default
  // substitutions applied in that order, which fontconfig expects before matching; nullptr selects
  // the current configuration.
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("monospace")));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

TEST(Fontconfig, MonospaceMatchIsAReadableFont) {
  ASSERT_TRUE(FcInit());
  Pattern pattern = MonospacePattern();
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  ASSERT_NE(match, nullptr);
  FcChar8* file = nullptr;
  // The file string belongs to the match pattern and stays valid while match lives.
  ASSERT_EQ(FcPatternGetString(match.get(), FC_FILE, 0, &file), FcResultMatch);
  std::ifstream in(reinterpret_cast<const char*>(file), std::ios::binary);
  char magic[4] = {};
  // Reading four bytes shows that the matched file exists and can be read.
  EXPECT_TRUE(in.read(magic, 4)) << file;
  int spacing = 0;
  // Spacing is checked only when the match carries it, because not every font pattern has that
  // property.
  if (FcPatternGetInteger(match.get(), FC_SPACING, 0, &spacing) == FcResultMatch) {
    EXPECT_EQ(spacing, FC_MONO) << file;
  }
}

TEST(Fontconfig, SortedFallbacksFindAFontForAnIdeograph) {
  ASSERT_TRUE(FcInit());
  Pattern pattern = MonospacePattern();
  FcResult result = FcResultNoMatch;
  FcCharSet* coverage = nullptr;
  // With trim set, fonts that add no coverage are dropped; coverage is the union of the remaining
  // fonts' character sets and is destroyed by hand at the end of the test.
  FontSet fonts(FcFontSort(nullptr, pattern.get(), FcTrue, &coverage, &result));
  ASSERT_NE(fonts, nullptr);
  ASSERT_NE(coverage, nullptr);
  EXPECT_TRUE(FcCharSetHasChar(coverage, 0x4E2D));
  bool found = false;
  // The loop stops at the first font whose own character set holds the ideograph.
  for (int i = 0; i < fonts->nfont && !found; ++i) {
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch) {
      found = FcCharSetHasChar(chars, 0x4E2D) != FcFalse;
    }
  }
  EXPECT_TRUE(found);
  FcCharSetDestroy(coverage);
}

}  // namespace
