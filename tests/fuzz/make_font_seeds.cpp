// Writes the seeds of fuzz_font into the folder named by its argument: small subsets, made with
// HarfBuzz from Debian's fonts, of a TrueType font, a CID-keyed CFF collection face and a
// name-keyed CFF font, whole and as bare CFF tables, each followed by the face index byte.
// Usage: make_font_seeds FOLDER FONT_DIR
#include <hb-subset.h>
#include <hb.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Write(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return file && std::fclose(file) == 0 && ok;
}

std::string BytesOf(hb_blob_t* blob) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::string bytes(data ? data : "", length);
  hb_blob_destroy(blob);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_font_seeds FOLDER FONT_DIR\n");
    return 2;
  }
  const std::string folder = argv[1], fonts = argv[2];
  const struct {
    const char* name;
    const char* file;
    std::u32string text;
  } sources[] = {
      {"truetype", "/truetype/dejavu/DejaVuSansMono.ttf", U"Aaé "},
      {"cid-cff", "/opentype/noto/NotoSansCJK-Regular.ttc", U"Aa中한 "},
      {"name-cff", "/opentype/urw-base35/NimbusMonoPS-Regular.otf", U"Aaé "},
  };
  for (const auto& source : sources) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail((fonts + source.file).c_str());
    if (!blob) {
      std::fprintf(stderr, "make_font_seeds: cannot read %s%s\n", fonts.c_str(), source.file);
      return 1;
    }
    hb_face_t* face = hb_face_create(blob, 0);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    for (char32_t c : source.text) hb_set_add(hb_subset_input_unicode_set(input), c);
    hb_face_t* subset = hb_subset_or_fail(face, input);
    if (!subset) {
      std::fprintf(stderr, "make_font_seeds: cannot subset %s\n", source.file);
      return 1;
    }
    const std::string whole = BytesOf(hb_face_reference_blob(subset));
    const std::string cff = BytesOf(hb_face_reference_table(subset, HB_TAG('C', 'F', 'F', ' ')));
    bool ok = Write(folder + "/seed-" + source.name, whole + '\0');
    if (!cff.empty()) ok = ok && Write(folder + "/seed-" + source.name + "-table", cff + '\0');
    if (!ok) {
      std::fprintf(stderr, "make_font_seeds: cannot write into %s\n", folder.c_str());
      return 1;
    }
    hb_face_destroy(subset);
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  return 0;
}
