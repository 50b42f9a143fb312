// The system's font service (fontconfig on POSIX, GDI on Win32, under Wine serving the host's
// fonts), with Debian's fonts-dejavu-core and fonts-noto-cjk installed: the primary font is
// monospaced, an ideograph finds a fallback, a private-use character finds none.
#include <gtest/gtest.h>

#include "converter/font_source.h"

namespace pageout::converter {
namespace {

TEST(SystemFonts, MonospacedPrimaryAndFallbacksByCharacter) {
  auto system = MakeSystemFontSystem();
  FontChooser chooser(system.get());

  const FontChoice latin = chooser.Find('A');
  ASSERT_TRUE(latin.found());
  EXPECT_EQ(latin.face, 0);
  const Typeface& primary = *chooser.face(0);
  EXPECT_TRUE(primary.fixed_pitch()) << primary.name();
  EXPECT_EQ(chooser.Find(U'Ж').face, 0) << "the primary has Cyrillic";

  const FontChoice han = chooser.Find(U'中');
  ASSERT_TRUE(han.found());
  EXPECT_NE(han.face, 0);
  const Typeface& cjk = *chooser.face(std::size_t(han.face));
  EXPECT_EQ(han.glyph, cjk.Glyph(U'中'));
  EXPECT_NE(cjk.Glyph(U'한'), 0u) << cjk.name();

  EXPECT_FALSE(chooser.Find(0xE000).found());
  EXPECT_FALSE(chooser.Find(0x10FFFD).found());
}

}  // namespace
}  // namespace pageout::converter
