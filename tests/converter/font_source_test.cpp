// The system's font service (fontconfig on POSIX, GDI on Win32, under Wine serving the host's
// fonts), with Debian's fonts-dejavu-core and fonts-noto-cjk installed: the primary font is
// monospaced, an ideograph finds a fallback, a private-use character finds none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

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

// A font named by the user is read whole, byte for byte, whatever its size; a file that is not
// there gives the system's reason.
TEST(SystemFonts, ReadsAFileWhole) {
  auto system = MakeSystemFontSystem();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("font-read-" + std::to_string(std::rand()));
  std::filesystem::create_directories(folder);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536},
                                 std::size_t{3} * 65536 + 7}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = char((i * 7 + i / 251) & 0xFF);
    const std::filesystem::path file = folder / ("font-" + std::to_string(size));
    std::ofstream(file, std::ios::binary) << content;
    FontBytes bytes;
    std::string reason;
    ASSERT_TRUE(system->ReadFile(file.string(), &bytes, &reason)) << size << ": " << reason;
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(*bytes == content) << size << " bytes read as " << bytes->size();
  }
  FontBytes bytes;
  std::string reason;
  EXPECT_FALSE(system->ReadFile((folder / "missing.ttf").string(), &bytes, &reason));
  EXPECT_FALSE(reason.empty());
  std::filesystem::remove_all(folder);
}

// Whatever size the system reports (the file's own, none, or one the file outgrew meanwhile) and
// however little each read gives, the bytes come whole; a failed read gives none.
TEST(ReadWholeFile, AllTheBytesWhateverTheSizeReported) {
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = char((i * 7 + i / 251) & 0xFF);
  struct Case {
    std::uint64_t reported;
    std::size_t piece;  // the most one read gives
  };
  const Case cases[] = {{200000, 200001}, {200000, 4096}, {0, 65536}, {1000, 3}, {199999, 7}};
  for (const Case& c : cases) {
    std::size_t position = 0;
    const FontBytes bytes =
        ReadWholeFile(c.reported, [&](char* room, std::size_t room_size) -> std::int64_t {
          const std::size_t count = std::min({room_size, c.piece, content.size() - position});
          content.copy(room, count, position);
          position += count;
          return std::int64_t(count);
        });
    ASSERT_TRUE(bytes) << c.reported << " " << c.piece;
    EXPECT_TRUE(*bytes == content) << c.reported << " " << c.piece << ": " << bytes->size();
  }
  int reads = 0;
  EXPECT_FALSE(ReadWholeFile(100, [&](char*, std::size_t) { return ++reads == 1 ? 50 : -1; }));
}

}  // namespace
}  // namespace pageout::converter
