// Writes the PDF document in one pass: pages go out as they are completed, and what the writer
// keeps is a few bytes per page for the cross-reference stream. The page objects travel in
// compressed object streams, a hundred at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/compress_pool.h"
#include "converter/compression.h"
#include "converter/font_source.h"
#include "converter/options.h"
#include "converter/page_layout.h"
#include "converter/paginator.h"
#include "converter/text_content.h"

namespace pageout::converter {

// Where the document goes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes; false, with the system's reason in *reason, on failure.
  virtual bool Write(const char* data, std::size_t size, std::string* reason) = 0;
};

struct DocumentInfo {
  std::string title;            // UTF-8 (other bytes are read as Windows-1252); empty: no title
  std::string producer;
  std::int64_t creation_time = 0;  // seconds since 1970-01-01 00:00 UTC
};

// Which fonts draw the document.
struct FontPlan {
  enum Kind {
    kWinAnsi,    // Courier for the characters WinAnsi has, embedded fonts for the others
    kEmbedded,   // embedded fonts for every character
    kUndecided,  // kEmbedded when the text holds a character outside WinAnsi, else kWinAnsi
  };
  Kind kind = kWinAnsi;
  FontChooser* chooser = nullptr;  // the embedded fonts; null: none to be had
  // With kUndecided, the answer of a scan of the whole text running beside the writer: whether it
  // holds a character outside WinAnsi, nullopt while not yet known; with `wait` true it must
  // answer. The writer holds its pages until it knows. Unset: the first page decides.
  std::function<std::optional<bool>(bool wait)> outside_winansi;
};

class PdfWriter final : public PageSink {
 public:
  // Compresses pages with `threads` worker threads, with the compressors of `compression`.
  PdfWriter(ByteSink& out, const PageLayout& layout, FontFace font, DocumentInfo info,
            unsigned threads, Compression& compression = LibraryCompression(),
            FontPlan fonts = {});

  void Line(std::string_view text, bool escapes) override;
  void EndPage() override;

  // Writes the rest of the document after the last page. False when it failed, now or before.
  bool Finish();

  enum class Failure {
    kNone,
    kWrite,     // a write failed; error() holds the system's reason
    kCompress,  // a stream could not be compressed (memory ran out)
    kFont,      // a font could not be subset; error() names it and says why
  };
  // After a failure the writer writes nothing more.
  bool failed() const { return failure_ != Failure::kNone; }
  Failure failure() const { return failure_; }
  const std::string& error() const { return error_; }
  std::uint64_t bytes_written() const { return offset_; }
  // The text of the pages, with the embedded fonts and the characters no font has.
  const TextContent& text() const { return text_; }

 private:
  void Put(std::string_view bytes);
  void PutNumber(std::uint64_t value);
  void Flush();
  void BeginObject(std::uint64_t number);
  void SubmitBatch();
  void WriteBatch(std::unique_ptr<CompressPool::Batch> batch);
  void WriteObjectStream();
  void WriteCrossReference(std::uint64_t info_object);
  bool CompressCrossReference(std::uint64_t xref_offset, int width,
                              std::function<void(std::string_view)> emit);
  void Fail(Failure failure, std::string reason);
  void ShowLine(std::string_view text, bool escapes);
  void DecideFonts(bool final);
  void ShowHeldPages(bool embed_all);
  std::string PagePrefix() const;
  std::uint64_t WriteFonts(std::uint64_t first);
  class FontObjects;

  ByteSink& out_;
  PageLayout layout_;
  FontFace font_;
  DocumentInfo info_;
  Compression& compression_;
  CompressPool pool_;
  std::unique_ptr<BlockCompressor> object_compressor_;  // for the object streams
  std::string object_index_;
  std::string object_text_;
  std::string object_stream_;
  std::size_t max_pending_;

  TextContent text_;
  // While the fonts are undecided (FontPlan::kUndecided): the text of the lines held (none with an
  // escape: the first such line decides), where each line ends in it, and after which line each
  // page ends.
  bool holding_ = false;
  std::function<std::optional<bool>(bool wait)> outside_winansi_;
  std::string held_text_;
  std::vector<std::size_t> held_line_ends_;
  std::vector<std::size_t> held_page_ends_;
  std::string page_prefix_;  // the operators that start every page's text
  std::string content_;      // the current page's content stream
  std::size_t content_reserve_ = 0;
  int blank_lines_ = 0;      // blank lines not yet written on the current page
  std::unique_ptr<CompressPool::Batch> batch_;
  std::size_t batch_bytes_ = 0;
  std::uint64_t pages_written_ = 0;

  // Where the objects are, for the cross-reference stream: the catalog and the font, the pages
  // tree and the information; per group of pages its first content stream and its object stream;
  // per page its content stream, from the start of its group. A deque grows in small blocks, so
  // the table costs four bytes a page and never a copy of itself.
  std::vector<std::uint64_t> first_offsets_;
  std::uint64_t pages_offset_ = 0;
  std::uint64_t info_offset_ = 0;
  // The embedded fonts' objects, which follow the information: their offsets from the first on
  // (0 for a number a font left unused).
  std::vector<std::uint64_t> font_offsets_;
  std::deque<std::uint64_t> group_starts_;
  std::deque<std::uint64_t> object_stream_offsets_;
  std::deque<std::uint32_t> page_offsets_;

  std::string buffer_;
  std::uint64_t offset_ = 0;
  Failure failure_ = Failure::kNone;
  std::string error_;
};

}  // namespace pageout::converter
