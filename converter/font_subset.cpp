#include "converter/font_subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>

namespace pageout::converter {

namespace {

// The tables of the face, without its character map. The subsetter adds to the glyphs it is given
// those that the map's variation sequences reach from the same characters (a CJK font has such
// variants for most ideographs); the content streams draw by glyph, so none of them is wanted.
hb_blob_t* TableWithoutCmap(hb_face_t*, hb_tag_t tag, void* original) {
  if (tag == HB_TAG('c', 'm', 'a', 'p')) return nullptr;
  return hb_face_reference_table(static_cast<hb_face_t*>(original), tag);
}

}  // namespace

bool SubsetTypeface(const Typeface& face, const std::vector<std::uint32_t>& glyphs,
                    FontSubset* subset, std::string* reason) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) {
    *reason = face.name() + ": out of memory while subsetting";
    return false;
  }
  hb_set_t* glyph_set = hb_subset_input_glyph_set(input);
  hb_set_add(glyph_set, 0);
  for (std::uint32_t g : glyphs) hb_set_add(glyph_set, g);

  // Glyphs are drawn one by one from the character map and placed by the content stream: the
  // layout tables would only pull in glyphs that are never drawn (a CJK font's GSUB reaches
  // thousands), and hinting instructions are dropped as most PDF viewers do not run them.
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "vhea",
                          "vmtx", "VORG", "DSIG", "hdmx", "LTSH", "VDMX", "gasp", "PCLT"}) {
    hb_set_add(drop, hb_tag_from_string(tag, 4));
  }
  // Glyph 0 keeps its outline: it is the box a reader draws for a code the font cannot show.
  unsigned flags = HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE;
  if (face.outlines() == Outlines::kCff && !face.cid_keyed()) flags |= HB_SUBSET_FLAGS_RETAIN_GIDS;
  hb_subset_input_set_flags(input, flags);

  hb_face_t* source = hb_face_create_for_tables(TableWithoutCmap, hb_face_reference(face.hb_face()),
                                                [](void* original) {
                                                  hb_face_destroy(static_cast<hb_face_t*>(original));
                                                });
  hb_face_set_upem(source, face.units_per_em());
  hb_face_set_glyph_count(source, face.glyph_count());
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(source, input);
  hb_subset_input_destroy(input);
  hb_face_destroy(source);
  hb_face_t* result = plan ? hb_subset_plan_execute_or_fail(plan) : nullptr;
  if (!result) {
    hb_subset_plan_destroy(plan);
    *reason = face.name() + ": the font could not be subset";
    return false;
  }

  std::vector<std::uint32_t> wanted = glyphs;
  wanted.push_back(0);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  const hb_map_t* old_to_new = hb_subset_plan_old_to_new_glyph_mapping(plan);
  subset->glyph_map.clear();
  for (std::uint32_t g : wanted) {
    if (hb_map_has(old_to_new, g)) subset->glyph_map.emplace_back(g, hb_map_get(old_to_new, g));
  }
  hb_subset_plan_destroy(plan);

  hb_blob_t* blob = face.outlines() == Outlines::kCff
                        ? hb_face_reference_table(result, HB_TAG('C', 'F', 'F', ' '))
                        : hb_face_reference_blob(result);
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  subset->program.assign(data ? data : "", data ? length : 0);
  hb_blob_destroy(blob);
  hb_face_destroy(result);
  if (subset->program.empty()) {
    *reason = face.name() + ": the font could not be subset";
    return false;
  }
  return true;
}

}  // namespace pageout::converter
