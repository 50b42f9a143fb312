// Writes a one-page PDF with one embedded subset font of each kind (TrueType, CID-keyed CFF,
// name-keyed CFF), each drawing one line, for font_pdf_test.py to read back. The first line ends
// in a character that its font lacks, drawn as the missing glyph.
// Usage: font_pdf_sample OUT.pdf FONT_DIR
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "converter/font_face.h"
#include "converter/font_pdf.h"

using namespace pageout::converter;

namespace {

// Collects the objects by number and lays them out as a whole PDF file. The map keeps them in
// ascending order, and the cross-reference table written by Bytes lists one offset per object from
// number 1. So the numbers handed in must run from 1 with no gaps: objects 1 to 4 in main, then
// the fonts' consecutive numbers.
class Document final : public FontObjectSink {
 public:
  void Object(std::uint64_t number, std::string_view value) override {
    objects[number] = std::string(value);
  }
  // The given entries come first, then /Length from the data's byte count; with no entries the
  // dictionary holds only /Length.
  void Stream(std::uint64_t number, std::string_view entries, std::string_view data) override {
    objects[number] = "<< " + std::string(entries) + (entries.empty() ? "" : " ") + "/Length " +
                      std::to_string(data.size()) + " >>\nstream\n" + std::string(data) +
                      "\nendstream";
  }
  // Each offset is taken before its object is appended, so it is the byte position of that
  // object's "N 0 obj" line.
  std::string Bytes() const {
    std::string out = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (const auto& [number, value] : objects) {
      offsets.push_back(out.size());
      out += std::to_string(number) + " 0 obj\n" + value + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // One entry per object plus the free entry of object 0, which is why the count is one more
    // than the objects held.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
      char line[32];
      // Each entry is a ten-digit zero-padded offset, generation 0 and "n", twenty bytes with its
      // line end.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      out += line;
    }
    // /Size counts object 0 as well, and startxref gives the position of the "xref" keyword
    // recorded above.
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }
  std::map<std::uint64_t, std::string> objects;
};

// A file that cannot be read gives empty bytes, which Typeface::Open turns into a reason; that
// reason is printed and null comes back.
std::shared_ptr<const Typeface> Open(const std::string& path, unsigned index) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  std::string reason;
  std::shared_ptr<const Typeface> face =
      Typeface::Open(path, std::make_shared<const std::string>(data.str()), index, &reason);
  if (!face) std::fprintf(stderr, "%s\n", reason.c_str());
  return face;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: font_pdf_sample OUT.pdf FONT_DIR\n");
    return 2;
  }
  const std::string dir = argv[2];
  const std::vector<std::pair<std::string, std::u32string>> lines = {
      {dir + "/truetype/dejavu/DejaVuSansMono.ttf", U"Grüße ΑΒΓ Жж ─│┌┐ ∑∞≠ \uE000"},
      {dir + "/opentype/noto/NotoSansCJK-Regular.ttc", U"中文 日本語 한국어"},
      {dir + "/opentype/urw-base35/NimbusMonoPS-Regular.otf", U"Nimbus Mono"},
  };
  Document document;
  std::string content;
  std::string fonts;
  // Objects 1 to 4 are the catalog, page tree, page and content stream, so the fonts start at 5,
  // each taking object_count numbers in a row.
  std::uint64_t next = 5;
  int y = 750;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto face = Open(lines[i].first, 0);
    if (!face) return 1;
    EmbeddedFont font(face);
    std::string codes;
    for (char32_t c : lines[i].second) {
      char hex[8];
      const std::uint32_t glyph = face->Glyph(c);
      // A character that the face maps to glyph 0 gets its code from Missing; each code is written
      // as four hex digits, two bytes per code in the hex string.
      std::snprintf(hex, sizeof hex, "%04X", glyph ? font.Use(glyph, c) : font.Missing(c));
      codes += hex;
    }
    content += "BT /F" + std::to_string(i + 1) + " 16 Tf 40 " + std::to_string(y) + " Td <" +
               codes + "> Tj ET\n";
    fonts += " /F" + std::to_string(i + 1) + " " + std::to_string(next) + " 0 R";
    std::string reason;
    // Write runs after every Use and Missing of its line, so the subset and its maps hold each
    // code that the content draws.
    if (!font.Write(next, document, &reason)) {
      std::fprintf(stderr, "%s\n", reason.c_str());
      return 1;
    }
    next += font.object_count();
    y -= 30;
  }
  document.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  document.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  document.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font <<" +
                         fonts + " >> >> /Contents 4 0 R >>");
  document.Stream(4, "", content);
  std::FILE* out = std::fopen(argv[1], "wb");
  const std::string bytes = document.Bytes();
  // The write fails if the file cannot be opened, if fewer bytes are written than asked, or if
  // closing it fails.
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "%s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}
