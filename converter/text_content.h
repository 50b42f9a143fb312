// The text operators of a page's content stream: each line of the paginator shown in its cells,
// through the standard Courier font for the characters WinAnsi has and through embedded fonts for
// the others (or for all, when the document is drawn from an embedded font throughout).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "converter/font_pdf.h"
#include "converter/font_source.h"
#include "converter/options.h"

namespace pageout::converter {

class TextContent {
 public:
  // `fonts` chooses the embedded fonts; null when there are none to be had. With `embed_all`,
  // every character is drawn from an embedded font (Courier then serves only what no font has).
  // Every character stands in cells `cell_width` (thousandths of the font size) wide.
  TextContent(FontChooser* fonts, Millipoints font_size, bool embed_all);

  bool embed_all() const { return embed_all_; }
  void set_embed_all(bool embed_all) { embed_all_ = embed_all; }

  // A page starts with Courier selected by the writer's page prefix, unless every character is
  // drawn from an embedded font: then with no font selected.
  void StartPage() { current_font_ = embed_all_ ? kNothing : kCourier; }
  // Whether the pages need Courier: for every line, or for a character that no embedded font has.
  bool uses_courier() const { return !embed_all_ || courier_used_; }
  // Selects Courier for a line the writer shows as a literal string itself.
  void SelectCourier(std::string* content) { SelectFont(kCourier, content); }
  // Appends the operators that move to the next line and show `line` (as the paginator gives it,
  // trailing blanks removed) cell by cell.
  void AppendLine(std::string_view line, std::string* content);

  // The embedded fonts, by face of the chooser: null for a face no line has used. The page
  // resources name face i /F(i + 2); /F1 is Courier.
  const std::vector<std::unique_ptr<EmbeddedFont>>& fonts() const { return fonts_; }

  // Characters no font has: how many, and the first few, in order of appearance.
  std::uint64_t missing_count() const { return missing_count_; }
  const std::vector<char32_t>& first_missing() const { return first_missing_; }

 private:
  static constexpr int kCourier = -1;
  static constexpr int kNothing = -2;  // a character that is not drawn at all

  // Where a character's glyph comes from: Courier (the WinAnsi code) or a face of the chooser
  // (the font's code and the glyph), or nothing.
  struct Glyph {
    int face = kCourier;
    std::uint16_t code = 0;
    std::uint32_t glyph = 0;
    bool stands_in = false;  // a box for a character the font lacks, which its code cannot carry
  };
  Glyph Choose(char32_t code_point, unsigned char winansi);
  EmbeddedFont& Font(int face);
  // The advance of a glyph of a face in thousandths of its size, asked of the font once.
  int Advance(int face, std::uint32_t glyph);
  void SelectFont(int face, std::string* content);
  // Appends one character's glyph, standing in `columns` cells, to the current run.
  void Show(const Glyph& glyph, std::size_t columns, std::string* content);
  // Writes the adjustment owed into the run.
  void WriteAdjustment();
  void EndRun(std::string* content);
  // Shows glyphs marked with the text they stand for, as one piece for text extraction.
  void BeginActualText(const std::u32string& text, std::string* content);
  void EndActualText(std::string* content);

  FontChooser* chooser_;
  Millipoints font_size_;
  bool embed_all_;
  std::vector<std::unique_ptr<EmbeddedFont>> fonts_;
  std::vector<Millipoints> sizes_;  // by face: the size its Tf sets (0: not known yet)
  std::vector<std::vector<int>> advances_;  // by face and glyph; -1: not asked yet
  int current_font_ = kCourier;
  bool courier_used_ = false;
  // The cells of the last character shown on the line, in thousandths of the font size.
  std::size_t last_cells_ = 0;
  std::uint64_t missing_count_ = 0;
  std::vector<char32_t> first_missing_;

  // The run being put together: a literal string for Courier, a TJ array for a face.
  int run_face_ = kNothing;
  std::string run_;
  // The run ends in a string of glyph codes that the next glyph, with nothing between, joins.
  bool run_ends_in_codes_ = false;
  // The adjustment owed since the run's last glyph, in thousandths of its face's size: written
  // before the next glyph of the run or at the run's end, so that the rest of one glyph's cells and
  // the step back of the mark after it become one number.
  double run_adjustment_ = 0;
};

// "text2pdf: 3 characters have no glyph in any font: U+E000 U+E001 U+10FFFD", or an empty string
// when there are none.
std::string MissingCharactersWarning(std::uint64_t count, const std::vector<char32_t>& first);

}  // namespace pageout::converter
