#include "converter/pdf_writer.h"

#include <functional>

#include "converter/byte_scan.h"
#include "converter/pdf_syntax.h"
#include "converter/text_decoder.h"

namespace pageout::converter {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
// Pages are handed to the compressing threads in batches of about this many bytes, so that a
// thread's work outweighs the hand-over.
constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr std::size_t kBatchPages = 16;
// The most text held while the fonts are undecided before the writer waits for the decision.
constexpr std::size_t kMaxHeldBytes = 1024 * 1024;
// What a page may add beyond that before the writer sees it has reached it.
constexpr std::size_t kHeldSlack = 128 * 1024;

// Objects 1 to 3 come first. Pages follow in groups of kGroupPages: a group starts with the object
// stream that holds its page objects, then has, for its page i (from 0), the content stream in
// object base + 1 + 2i and the page object in base + 2 + 2i. The document information and the
// cross-reference stream follow the last page. Every number follows from the page's index, so the
// writer needs no table of object numbers.
constexpr std::uint64_t kCatalogObject = 1;
constexpr std::uint64_t kPagesObject = 2;
constexpr std::uint64_t kFontObject = 3;
constexpr std::uint64_t kGroupPages = 100;
constexpr std::uint64_t GroupBase(std::uint64_t group) { return 4 + group * (2 * kGroupPages + 1); }
constexpr std::uint64_t ContentObject(std::uint64_t page) {
  return GroupBase(page / kGroupPages) + 1 + 2 * (page % kGroupPages);
}
constexpr std::uint64_t PageObject(std::uint64_t page) { return ContentObject(page) + 1; }

// Room for the content stream of a full page of full lines without escapes: the operators that
// start the page and, per line, the characters, "()'" and a line end; 64 bytes to spare.
std::size_t ContentReserve(const PageLayout& layout) {
  return 64 + static_cast<std::size_t>(layout.lines_per_page) *
                  (static_cast<std::size_t>(layout.columns) + 4);
}

}  // namespace

PdfWriter::PdfWriter(ByteSink& out, const PageLayout& layout, FontFace font, DocumentInfo info,
                     unsigned threads, Compression& compression, FontPlan fonts)
    : out_(out),
      layout_(layout),
      font_(font),
      info_(std::move(info)),
      compression_(compression),
      pool_(compression, threads, ContentReserve(layout)),
      object_compressor_(compression.NewBlockCompressor()),
      max_pending_(2 * static_cast<std::size_t>(threads == 0 ? 1 : threads)),
      text_(fonts.chooser, layout.font_size, fonts.kind == FontPlan::kEmbedded),
      holding_(fonts.kind == FontPlan::kUndecided),
      outside_winansi_(std::move(fonts.outside_winansi)) {
  buffer_.reserve(kBufferSize);
  // Room for all the text held, taken at once: growing it bit by bit would copy it and hold it
  // twice. Pages of it are only taken as the text fills them.
  if (holding_) held_text_.reserve(kMaxHeldBytes + kHeldSlack);
  // Each line is shown with the ' operator, which first moves down by the leading, so the text
  // position starts one line above the first baseline.
  page_prefix_ = PagePrefix();
  content_reserve_ = ContentReserve(layout_);
  content_ = pool_.NewString();
  content_ = page_prefix_;
  text_.StartPage();

  // A binary comment after the header tells transfer programs that the file is not text.
  Put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
  BeginObject(kCatalogObject);
  Put("<</Type/Catalog/Pages 2 0 R>>\nendobj\n");
  BeginObject(kFontObject);
  Put("<</Type/Font/Subtype/Type1/BaseFont/");
  Put(FontName(font_));
  Put("/Encoding/WinAnsiEncoding>>\nendobj\n");
}

void PdfWriter::Line(std::string_view text, bool escapes) {
  if (holding_) {
    if (!escapes) {
      held_text_ += text;
      held_line_ends_.push_back(held_text_.size());
      return;
    }
    ShowHeldPages(true);
  }
  ShowLine(text, escapes);
}

// A line without escapes is drawn in Courier unless every character comes from an embedded font.
void PdfWriter::ShowLine(std::string_view text, bool escapes) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) {
    ++blank_lines_;
    return;
  }
  for (; blank_lines_ > 0; --blank_lines_) content_ += "T*\n";
  if (escapes || text_.embed_all()) {
    text_.AppendLine(text, &content_);
    return;
  }
  text_.SelectCourier(&content_);
  content_ += '(';
  AppendLiteralStringBody(text, &content_);
  content_ += ")'\n";
}

// Each line is shown after moving down by the leading, so the text position starts one line above
// the first baseline. Courier is selected for the page unless every character comes from an
// embedded font.
std::string PdfWriter::PagePrefix() const {
  return "BT\n" +
         (text_.embed_all() ? std::string() : "/F1 " + FormatPoints(layout_.font_size) + " Tf\n") +
         FormatPoints(layout_.line_spacing) + " TL\n" + FormatPoints(layout_.left) + " " +
         FormatPoints(layout_.first_baseline + layout_.line_spacing) + " Td\n";
}

// The document is drawn from embedded fonts throughout when its text holds a character outside
// WinAnsi. Pages are held until that is known: from a line of their own, from the scan of the
// whole text, or, without one, from the first page. The scan is waited for at the end of the text
// (`final`) or once the pages held take too much memory.
void PdfWriter::DecideFonts(bool final) {
  std::optional<bool> embed_all;
  if (!outside_winansi_) {
    if (final || !held_page_ends_.empty()) embed_all = false;
  } else {
    embed_all = outside_winansi_(final || held_text_.size() >= kMaxHeldBytes);
  }
  if (embed_all) ShowHeldPages(*embed_all);
}

void PdfWriter::ShowHeldPages(bool embed_all) {
  holding_ = false;
  outside_winansi_ = nullptr;
  text_.set_embed_all(embed_all);
  page_prefix_ = PagePrefix();
  content_ = page_prefix_;
  text_.StartPage();
  std::size_t line = 0;
  std::size_t start = 0;
  const auto show_until = [&](std::size_t end) {
    for (; line < end; ++line) {
      ShowLine(std::string_view(held_text_).substr(start, held_line_ends_[line] - start), false);
      start = held_line_ends_[line];
    }
  };
  for (const std::size_t page_end : held_page_ends_) {
    show_until(page_end);
    EndPage();
  }
  show_until(held_line_ends_.size());
  held_text_ = {};
  held_line_ends_ = {};
  held_page_ends_ = {};
}

void PdfWriter::EndPage() {
  if (holding_) {
    held_page_ends_.push_back(held_line_ends_.size());
    DecideFonts(false);
    return;
  }
  content_ += "ET\n";
  blank_lines_ = 0;
  batch_bytes_ += content_.size();
  if (!batch_) batch_ = pool_.NewBatch();
  batch_->data.push_back(std::move(content_));
  content_ = pool_.NewString();
  content_ = page_prefix_;
  text_.StartPage();
  if (batch_bytes_ >= kBatchBytes || batch_->data.size() >= kBatchPages) SubmitBatch();
}

void PdfWriter::SubmitBatch() {
  if (!batch_) return;
  pool_.Submit(std::move(batch_));
  batch_bytes_ = 0;
  while (pool_.pending() > max_pending_) WriteBatch(pool_.TakeOldest());
}

void PdfWriter::WriteBatch(std::unique_ptr<CompressPool::Batch> batch) {
  if (batch->failed) Fail(Failure::kCompress, "not enough memory");
  for (const std::string& stream : batch->compressed) {
    if (failed()) break;
    const std::uint64_t page = pages_written_++;
    if (page % kGroupPages == 0) group_starts_.push_back(offset_);
    page_offsets_.push_back(static_cast<std::uint32_t>(offset_ - group_starts_.back()));
    PutNumber(ContentObject(page));
    Put(" 0 obj\n<</Length ");
    PutNumber(stream.size());
    Put("/Filter/FlateDecode>>stream\n");
    Put(stream);
    Put("\nendstream\nendobj\n");
    if (pages_written_ % kGroupPages == 0) WriteObjectStream();
  }
  pool_.Recycle(std::move(batch));
}

void PdfWriter::WriteObjectStream() {
  // The page objects of the group just written. The stream begins with pairs of object number and
  // offset within the stream, then the objects themselves.
  const std::uint64_t group = (pages_written_ - 1) / kGroupPages;
  const std::uint64_t first_page = group * kGroupPages;
  std::string& index = object_index_;
  std::string& objects = object_text_;
  index.clear();
  objects.clear();
  for (std::uint64_t page = first_page; page < pages_written_; ++page) {
    index += FormatInteger(PageObject(page));
    index += ' ';
    index += FormatInteger(objects.size());
    index += ' ';
    objects += "<</Type/Page/Parent 2 0 R/Contents ";
    objects += FormatInteger(ContentObject(page));
    objects += " 0 R>>\n";
  }
  index.back() = '\n';
  const std::size_t first = index.size();
  index += objects;
  std::string& data = object_stream_;
  if (object_compressor_ == nullptr || !object_compressor_->Compress(index, &data)) {
    Fail(Failure::kCompress, "not enough memory");
    return;
  }
  object_stream_offsets_.push_back(offset_);
  PutNumber(GroupBase(group));
  Put(" 0 obj\n<</Type/ObjStm/N ");
  PutNumber(pages_written_ - first_page);
  Put("/First ");
  PutNumber(first);
  Put("/Length ");
  PutNumber(data.size());
  Put("/Filter/FlateDecode>>stream\n");
  Put(data);
  Put("\nendstream\nendobj\n");
}

bool PdfWriter::Finish() {
  if (holding_) DecideFonts(true);
  SubmitBatch();
  while (pool_.pending() > 0) WriteBatch(pool_.TakeOldest());
  if (failed()) return false;
  if (pages_written_ % kGroupPages != 0) WriteObjectStream();
  if (failed()) return false;

  pages_offset_ = offset_;
  PutNumber(kPagesObject);
  Put(" 0 obj\n<</Type/Pages/Count ");
  PutNumber(pages_written_);
  Put("/MediaBox[0 0 ");
  Put(FormatPoints(layout_.page_width));
  Put(" ");
  Put(FormatPoints(layout_.page_height));
  // The embedded fonts follow the information, in the order of their faces.
  const std::uint64_t info_object = PageObject(pages_written_ - 1) + 1;
  std::uint64_t next_object = info_object + 1;
  Put("]/Resources<</Font<<");
  if (text_.uses_courier()) Put("/F1 3 0 R");
  const auto& fonts = text_.fonts();
  for (std::size_t face = 0; face < fonts.size(); ++face) {
    if (!fonts[face] || !fonts[face]->used()) continue;
    Put("/F");
    PutNumber(face + 2);
    Put(" ");
    PutNumber(next_object);
    Put(" 0 R");
    next_object += fonts[face]->object_count();
  }
  Put(">>/ProcSet[/PDF/Text]>>/Kids[");
  for (std::uint64_t page = 0; page < pages_written_; ++page) {
    if (page > 0) Put(page % 16 == 0 ? "\n" : " ");
    PutNumber(PageObject(page));
    Put(" 0 R");
  }
  Put("]>>\nendobj\n");

  info_offset_ = offset_;
  PutNumber(info_object);
  Put(" 0 obj\n<<");
  if (!info_.title.empty()) {
    Put("/Title");
    Put(FormatTextString(info_.title));
  }
  Put("/Producer");
  Put(FormatTextString(info_.producer));
  Put("/CreationDate");
  Put(FormatTextString(FormatPdfDate(info_.creation_time)));
  Put(">>\nendobj\n");

  if (WriteFonts(info_object + 1) != next_object) return false;
  WriteCrossReference(info_object);
  Flush();
  return !failed();
}

// Places the objects of an embedded font where the writer numbered them, its streams compressed.
class PdfWriter::FontObjects final : public FontObjectSink {
 public:
  FontObjects(PdfWriter& writer, std::uint64_t first) : writer_(writer), first_(first) {}

  void Object(std::uint64_t number, std::string_view value) override {
    Begin(number);
    writer_.Put(value);
    writer_.Put("\nendobj\n");
  }

  void Stream(std::uint64_t number, std::string_view entries, std::string_view data) override {
    if (writer_.object_compressor_ == nullptr ||
        !writer_.object_compressor_->Compress(data, &compressed_)) {
      writer_.Fail(Failure::kCompress, "not enough memory");
      return;
    }
    Begin(number);
    writer_.Put("<<");
    writer_.Put(entries);
    writer_.Put("/Length ");
    writer_.PutNumber(compressed_.size());
    writer_.Put("/Filter/FlateDecode>>stream\n");
    writer_.Put(compressed_);
    writer_.Put("\nendstream\nendobj\n");
  }

 private:
  void Begin(std::uint64_t number) {
    const auto index = static_cast<std::size_t>(number - first_);
    if (writer_.font_offsets_.size() <= index) writer_.font_offsets_.resize(index + 1, 0);
    writer_.font_offsets_[index] = writer_.offset_;
    writer_.PutNumber(number);
    writer_.Put(" 0 obj\n");
  }

  PdfWriter& writer_;
  std::uint64_t first_;
  std::string compressed_;
};

std::uint64_t PdfWriter::WriteFonts(std::uint64_t first) {
  FontObjects objects(*this, first);
  std::uint64_t next = first;
  for (const auto& font : text_.fonts()) {
    if (!font || !font->used()) continue;
    std::string reason;
    if (!font->Write(next, objects, &reason)) {
      Fail(Failure::kFont, reason);
      return 0;
    }
    if (failed()) return 0;
    next += font->object_count();
  }
  font_offsets_.resize(static_cast<std::size_t>(next - first), 0);
  return next;
}

void PdfWriter::WriteCrossReference(std::uint64_t info_object) {
  const std::uint64_t xref_object = info_object + 1 + font_offsets_.size();
  const std::uint64_t xref_offset = offset_;
  const int width = xref_offset >> 32 == 0 ? 4 : 5;
  // The stream's length has to stand before it, and the table is not kept: it is compressed once
  // to count its length and once more, identically, to write it.
  std::uint64_t length = 0;
  if (!CompressCrossReference(xref_offset, width,
                              [&](std::string_view piece) { length += piece.size(); })) {
    Fail(Failure::kCompress, "not enough memory");
    return;
  }

  PutNumber(xref_object);
  Put(" 0 obj\n<</Type/XRef/Size ");
  PutNumber(xref_object + 1);
  Put("/W[1 ");
  PutNumber(static_cast<std::uint64_t>(width));
  Put(" 2]/Root 1 0 R/Info ");
  PutNumber(info_object);
  Put(" 0 R/Length ");
  PutNumber(length);
  Put("/Filter/FlateDecode>>stream\n");
  if (!CompressCrossReference(xref_offset, width, [&](std::string_view piece) { Put(piece); })) {
    Fail(Failure::kCompress, "not enough memory");
    return;
  }
  Put("\nendstream\nendobj\nstartxref\n");
  PutNumber(xref_offset);
  Put("\n%%EOF\n");
}

bool PdfWriter::CompressCrossReference(std::uint64_t xref_offset, int width,
                                       std::function<void(std::string_view)> emit) {
  // One entry per object: type 0 (free), 1 (offset in the file) or 2 (object stream and index),
  // in fields 1, `width` and 2 bytes wide, big-endian.
  std::unique_ptr<StreamCompressor> stream = compression_.NewStreamCompressor(std::move(emit));
  bool ok = true;
  std::string rows;
  auto entry = [&](int type, std::uint64_t field2, std::uint64_t field3) {
    rows += static_cast<char>(type);
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
      rows += static_cast<char>((field2 >> shift) & 0xFF);
    }
    rows += static_cast<char>((field3 >> 8) & 0xFF);
    rows += static_cast<char>(field3 & 0xFF);
    if (rows.size() >= 16384) {
      ok = ok && stream->Add(rows);
      rows.clear();
    }
  };
  entry(0, 0, 65535);
  entry(1, first_offsets_[0], 0);  // the catalog
  entry(1, pages_offset_, 0);
  entry(1, first_offsets_[1], 0);  // the font
  for (std::uint64_t page = 0; page < pages_written_; ++page) {
    const std::uint64_t group = page / kGroupPages;
    const auto index = static_cast<std::size_t>(page);
    const auto group_index = static_cast<std::size_t>(group);
    if (page % kGroupPages == 0) entry(1, object_stream_offsets_[group_index], 0);
    entry(1, group_starts_[group_index] + page_offsets_[index], 0);
    entry(2, GroupBase(group), page % kGroupPages);
  }
  entry(1, info_offset_, 0);
  for (std::uint64_t offset : font_offsets_) {
    if (offset == 0) {
      entry(0, 0, 0);  // a number a font did not use
    } else {
      entry(1, offset, 0);
    }
  }
  entry(1, xref_offset, 0);
  ok = ok && stream->Add(rows);
  return ok && stream->Finish();
}

void PdfWriter::BeginObject(std::uint64_t number) {
  first_offsets_.push_back(offset_);
  PutNumber(number);
  Put(" 0 obj\n");
}

void PdfWriter::Put(std::string_view bytes) {
  offset_ += bytes.size();
  if (buffer_.size() + bytes.size() > kBufferSize) Flush();
  if (bytes.size() >= kBufferSize) {
    if (!failed() && !out_.Write(bytes.data(), bytes.size(), &error_)) failure_ = Failure::kWrite;
    return;
  }
  buffer_.append(bytes);
}

void PdfWriter::PutNumber(std::uint64_t value) { Put(FormatInteger(value)); }

void PdfWriter::Flush() {
  if (!buffer_.empty() && !failed() && !out_.Write(buffer_.data(), buffer_.size(), &error_)) {
    failure_ = Failure::kWrite;
  }
  buffer_.clear();
}

void PdfWriter::Fail(Failure failure, std::string reason) {
  if (failed()) return;
  failure_ = failure;
  error_ = std::move(reason);
}

}  // namespace pageout::converter
