// A font file as the user names it with -F, or as a damaged system font: any bytes, and the face
// index from the last byte. Opening either fails with a reason or gives a face whose glyphs can be
// drawn, subset and written as PDF objects; the CFF charset reader takes the bytes as a CFF table.
#include <cstdint>
#include <string>

#include "converter/font_cff.h"
#include "converter/font_face.h"
#include "converter/font_pdf.h"

namespace {

class NullSink final : public pageout::converter::FontObjectSink {
 public:
  void Object(std::uint64_t, std::string_view value) override { size += value.size(); }
  void Stream(std::uint64_t, std::string_view entries, std::string_view data) override {
    size += entries.size() + data.size();
  }
  std::size_t size = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pageout::converter;
  if (size == 0) return 0;
  const unsigned index = data[size - 1] & 3;
  auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size - 1);
  const CffCharset charset = ReadCffCharset(*bytes);
  if (charset.kind == CffCharset::Kind::kCidKeyed && charset.cids.size() != charset.glyph_count) {
    __builtin_trap();
  }
  std::string reason;
  std::shared_ptr<const Typeface> face = Typeface::Open("fuzz.ttf", bytes, index, &reason);
  if (!face) {
    if (reason.rfind("fuzz.ttf: ", 0) != 0) __builtin_trap();
    return 0;
  }
  EmbeddedFont font(face);
  for (char32_t c : {U'A', U'a', U' ', U'é', U'中', U'한', char32_t(0x1F600)}) {
    const std::uint32_t glyph = face->Glyph(c);
    if (glyph >= face->glyph_count()) __builtin_trap();
    face->Advance(glyph);
    face->Extents(glyph);
    if (glyph) {
      font.Use(glyph, c);
    } else {
      font.Missing(c);
    }
  }
  face->PostScriptName();
  NullSink sink;
  font.Write(1, sink, &reason);
  return 0;
}
