// Unit tests of the document's lower layers: the byte scans, the UTF-8 decoder, the compressors and
// what the writer does when compression fails.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "converter/byte_scan.h"
#include "converter/compression.h"
#include "converter/pdf_writer.h"
#include "converter/text_decoder.h"
#include "converter/utf8.h"

namespace pageout::converter {
namespace {

// The scans read eight bytes at a time and finish byte by byte: every position of the byte sought,
// within and across words and in the tail, must give the first one.
TEST(ByteScan, FindsTheFirstAtEveryPosition) {
  for (std::size_t size = 0; size <= 24; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      std::string text(size, 'x');
      if (at < size) text[at] = '(';
      if (at + 3 < size) text[at + 3] = '\\';  // a later one must not win
      const char* found = FindAnyOf(text.data(), text.data() + size, '(', ')', '\\');
      EXPECT_EQ(static_cast<std::size_t>(found - text.data()), at) << size << " " << at;

      std::vector<unsigned char> bytes(size, 0x80);
      if (at < size) bytes[at] = 0x1F;
      if (at + 2 < size) bytes[at + 2] = 0x00;
      const unsigned char* control = FindControl(bytes.data(), bytes.data() + size);
      EXPECT_EQ(static_cast<std::size_t>(control - bytes.data()), at) << size << " " << at;
    }
  }
}

// Plain ASCII text is the printable characters with tabs, line ends, carriage returns and form
// feeds among them; every other byte value stops the scan where it stands, in a block of sixteen,
// a word of eight or the tail.
TEST(ByteScan, FindsTheFirstByteThatIsNotPlainAscii) {
  const std::string plain = "Plain text,\twith\r\nline ends\f and ~ tabs.";
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<unsigned char>(value);
    const bool is_plain = (byte >= 0x20 && byte <= 0x7E) || byte == '\t' || byte == '\n' ||
                          byte == '\r' || byte == '\f';
    for (std::size_t size = 1; size <= 40; ++size) {
      for (std::size_t at = 0; at < size; ++at) {
        std::vector<unsigned char> bytes(plain.data(), plain.data() + size);
        bytes[at] = byte;
        if (at + 5 < size) bytes[at + 5] = 0x80;  // a later one must not win
        const std::size_t expected = is_plain ? (at + 5 < size ? at + 5 : size) : at;
        const unsigned char* found = FindNotPlainAscii(bytes.data(), bytes.data() + size);
        ASSERT_EQ(static_cast<std::size_t>(found - bytes.data()), expected)
            << "byte " << value << " at " << at << " of " << size;
      }
    }
  }
}

TEST(ByteScan, EightPrintableAsciiRejectsEachKindAtEachPosition) {
  for (int odd : {0x00, 0x1F, 0x7F, 0x80, 0xFF}) {
    for (std::size_t at = 0; at < 8; ++at) {
      unsigned char bytes[8] = {' ', '~', 'a', 'Z', '0', '(', '\\', 'q'};
      EXPECT_TRUE(EightPrintableAscii(bytes));
      bytes[at] = static_cast<unsigned char>(odd);
      EXPECT_FALSE(EightPrintableAscii(bytes)) << odd << " at " << at;
    }
  }
}

TEST(Utf8, ValidInvalidAndIncompleteSequences) {
  struct Case {
    std::string bytes;
    Utf8Sequence::Kind kind;
    std::uint32_t code_point;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", Utf8Sequence::kValid, 0x41, 1},
      {"\xC3\xA9", Utf8Sequence::kValid, 0xE9, 2},
      {"\xE2\x82\xAC", Utf8Sequence::kValid, 0x20AC, 3},
      {"\xF0\x9F\x98\x80", Utf8Sequence::kValid, 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", Utf8Sequence::kValid, 0x10FFFF, 4},
      {"\xEF\xBB\xBF", Utf8Sequence::kValid, 0xFEFF, 3},
      {"\x80", Utf8Sequence::kInvalid, 0, 0},          // a continuation byte alone
      {"\xC0\xAF", Utf8Sequence::kInvalid, 0, 0},      // overlong
      {"\xE0\x80\xAF", Utf8Sequence::kInvalid, 0, 0},  // overlong
      {"\xED\xA0\x80", Utf8Sequence::kInvalid, 0, 0},  // a surrogate
      {"\xF4\x90\x80\x80", Utf8Sequence::kInvalid, 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", Utf8Sequence::kInvalid, 0, 0},
      {"\xC3(", Utf8Sequence::kInvalid, 0, 0},
      {"\xE2\x82", Utf8Sequence::kIncomplete, 0, 0},
      {"\xF0\x9F\x98", Utf8Sequence::kIncomplete, 0, 0},
      {"\xF0", Utf8Sequence::kIncomplete, 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Sequence got =
        DecodeUtf8(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(got.kind, c.kind) << testing::PrintToString(c.bytes);
    if (c.kind == Utf8Sequence::kValid) {
      EXPECT_EQ(got.code_point, c.code_point);
      EXPECT_EQ(got.length, c.length);
    }
  }
}

std::string Inflate(const std::string& stream, std::size_t size) {
  std::string out(size + 1, '\0');
  uLongf length = static_cast<uLongf>(out.size());
  const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                                reinterpret_cast<const Bytef*>(stream.data()),
                                static_cast<uLong>(stream.size()));
  EXPECT_EQ(status, Z_OK);
  out.resize(length);
  return out;
}

TEST(Compression, ZlibReadsBackBlocksAndStreams) {
  std::mt19937 random(6);
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "word" + std::to_string(random() % 500) + (i % 9 ? " " : "\n");
  std::string noise;
  for (int i = 0; i < 70000; ++i) noise += static_cast<char>(random());
  const std::vector<std::string> inputs = {"", "x", std::string(100000, 'a'), text, noise,
                                           text + noise + text};

  // One block compressor for all, reusing one output string, as a worker does.
  std::unique_ptr<BlockCompressor> block = LibraryCompression().NewBlockCompressor();
  std::string stream;
  for (const std::string& input : inputs) {
    ASSERT_TRUE(block->Compress(input, &stream));
    EXPECT_EQ(Inflate(stream, input.size()), input) << "input of " << input.size() << " bytes";
  }
  ASSERT_TRUE(block->Compress(text, &stream));
  EXPECT_LT(stream.size(), text.size() / 2);

  // A stream fed in uneven pieces.
  const std::string whole = text + noise;
  std::string streamed;
  std::unique_ptr<StreamCompressor> pieces = LibraryCompression().NewStreamCompressor(
      [&](std::string_view piece) { streamed.append(piece); });
  for (std::size_t at = 0, step = 1; at < whole.size(); at += step, step = step * 3 + 1) {
    ASSERT_TRUE(pieces->Add(std::string_view(whole).substr(at, step)));
  }
  ASSERT_TRUE(pieces->Finish());
  EXPECT_EQ(Inflate(streamed, whole.size()), whole);
}

// Compression that fails for the blocks that `fails` picks, and for every stream when
// `stream_fails`.
class FailingCompression final : public Compression {
 public:
  FailingCompression(std::function<bool(std::string_view)> fails, bool stream_fails)
      : fails_(std::move(fails)), stream_fails_(stream_fails) {}

  std::unique_ptr<BlockCompressor> NewBlockCompressor() override {
    return std::make_unique<Block>(fails_);
  }
  std::unique_ptr<StreamCompressor> NewStreamCompressor(
      std::function<void(std::string_view)> emit) override {
    if (!stream_fails_) return LibraryCompression().NewStreamCompressor(std::move(emit));
    return std::make_unique<FailingStream>();
  }

 private:
  class Block final : public BlockCompressor {
   public:
    explicit Block(const std::function<bool(std::string_view)>& fails)
        : fails_(fails), real_(LibraryCompression().NewBlockCompressor()) {}
    bool Compress(std::string_view data, std::string* out) override {
      return !fails_(data) && real_->Compress(data, out);
    }

   private:
    const std::function<bool(std::string_view)>& fails_;
    std::unique_ptr<BlockCompressor> real_;
  };
  class FailingStream final : public StreamCompressor {
   public:
    bool Add(std::string_view) override { return false; }
    bool Finish() override { return false; }
  };

  std::function<bool(std::string_view)> fails_;
  bool stream_fails_;
};

class StringSink final : public ByteSink {
 public:
  bool Write(const char* data, std::size_t size, std::string*) override {
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
};

PageLayout LetterLayout() {
  PageLayout layout;
  layout.page_width = 612000;
  layout.page_height = 792000;
  layout.font_size = 10000;
  layout.line_spacing = 12000;
  layout.columns = 80;
  layout.lines_per_page = 60;
  return layout;
}

// A line as the decoder hands it on: characters outside WinAnsi in its own coding.
std::string Decoded(std::string_view utf8) {
  std::string out(kMaxExpansion * utf8.size(), '\0');
  std::size_t written = 0;
  TextDecoder().Decode(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), true,
                       reinterpret_cast<unsigned char*>(out.data()), &written);
  out.resize(written);
  return out;
}

// The document of `pages` (each a list of lines) written with the fonts of `plan`.
std::string Document(const std::vector<std::vector<std::string>>& pages, FontPlan plan) {
  StringSink sink;
  PdfWriter writer(sink, LetterLayout(), FontFace::kCourier, DocumentInfo{"t", "p", 0}, 2,
                   LibraryCompression(), std::move(plan));
  for (const std::vector<std::string>& page : pages) {
    for (const std::string& line : page) {
      writer.Line(line, std::any_of(line.begin(), line.end(), [](char c) {
                    return IsEscape(static_cast<unsigned char>(c));
                  }));
    }
    writer.EndPage();
  }
  EXPECT_TRUE(writer.Finish());
  return sink.bytes;
}

// While the fonts are undecided the writer holds its pages; whenever the answer comes (at once,
// after some pages, only at the end), the document is the one written with the answer known from
// the start. Without a scan the first page decides, and a line that needs the embedded fonts
// decides at once.
TEST(PdfWriter, PagesHeldForTheFontDecisionComeOutAsIfItWereKnown) {
  std::vector<std::vector<std::string>> pages(7);
  for (std::size_t page = 0; page < pages.size(); ++page) {
    for (int line = 0; line < 50; ++line) {
      pages[page].push_back(line % 7 == 3 ? "" : "page " + std::to_string(page) + " line " +
                                                     std::to_string(line) + " (of text)   ");
    }
  }
  const std::string winansi = Document(pages, {FontPlan::kWinAnsi, nullptr, {}});
  const std::string embedded = Document(pages, {FontPlan::kEmbedded, nullptr, {}});
  ASSERT_NE(winansi, embedded);
  for (const bool outside : {false, true}) {
    for (const int questions : {0, 1, 3, INT_MAX}) {
      int asked = 0;
      FontPlan plan{FontPlan::kUndecided, nullptr, [&](bool wait) -> std::optional<bool> {
                      if (wait || asked++ >= questions) return outside;
                      return std::nullopt;
                    }};
      EXPECT_EQ(Document(pages, std::move(plan)), outside ? embedded : winansi)
          << outside << " after " << questions;
    }
  }

  const std::string arrow = Decoded("page 4 \u2192");
  ASSERT_NE(arrow, "page 4 \u2192");
  struct Case {
    std::size_t page;  // where the line outside WinAnsi goes
    bool embed_all;
  };
  for (const Case c : {Case{0, true}, Case{4, false}}) {
    std::vector<std::vector<std::string>> with_arrow = pages;
    with_arrow[c.page][10] = arrow;
    const std::string decided =
        Document(with_arrow, {c.embed_all ? FontPlan::kEmbedded : FontPlan::kWinAnsi, nullptr, {}});
    EXPECT_EQ(Document(with_arrow, {FontPlan::kUndecided, nullptr, {}}), decided) << c.page;
  }
  // With a scan too, a line that needs the embedded fonts decides at once: the scan is not asked.
  std::vector<std::vector<std::string>> with_arrow = pages;
  with_arrow[0][10] = arrow;
  FontPlan plan{FontPlan::kUndecided, nullptr, [](bool) -> std::optional<bool> {
                  ADD_FAILURE() << "the scan was asked";
                  return false;
                }};
  EXPECT_EQ(Document(with_arrow, std::move(plan)),
            Document(with_arrow, {FontPlan::kEmbedded, nullptr, {}}));
}

// The pages held for the decision are bounded: past a few megabytes the writer waits for the scan
// rather than hold the whole text.
TEST(PdfWriter, ALongTextWaitsForTheFontDecisionBeforeItsEnd) {
  bool fed = false;
  bool waited_early = false;
  FontPlan plan{FontPlan::kUndecided, nullptr, [&](bool wait) -> std::optional<bool> {
                  if (!wait) return std::nullopt;
                  waited_early = !fed;
                  return false;
                }};
  StringSink sink;
  PdfWriter writer(sink, LetterLayout(), FontFace::kCourier, DocumentInfo{"t", "p", 0}, 2,
                   LibraryCompression(), std::move(plan));
  const std::string line(79, 'x');
  for (int page = 0; page < 500; ++page) {  // 2.4 MB of text
    for (int i = 0; i < 60; ++i) writer.Line(line, false);
    writer.EndPage();
  }
  fed = true;
  EXPECT_TRUE(writer.Finish());
  EXPECT_TRUE(waited_early);
}

// Pages, the object stream of their page objects and the cross-reference stream are compressed;
// a failure at any of them is the writer's failure, with the reason, and the document never ends
// as if it were whole.
TEST(PdfWriter, ACompressionFailureIsReportedWhereverItHappens) {
  const PageLayout layout = LetterLayout();
  auto holds = [](const char* text) {
    return [text](std::string_view data) { return data.find(text) != std::string_view::npos; };
  };
  struct Case {
    const char* what;
    std::function<bool(std::string_view)> fails;
    bool stream_fails;
  };
  // 250 pages: 250 content streams, and 3 object streams that hold the page objects.
  const Case cases[] = {
      {"the first page", holds("(page 0)"), false},
      {"a page in the middle", holds("(page 120)"), false},
      {"the last object stream", holds("/Contents 505 0 R"), false},
      {"the cross-reference stream", nullptr, true},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 3u}) {
      FailingCompression compression(
          c.fails ? c.fails : [](std::string_view) { return false; }, c.stream_fails);
      StringSink sink;
      {
        PdfWriter writer(sink, layout, FontFace::kCourier, DocumentInfo{"t", "p", 0}, threads,
                         compression);
        for (int page = 0; page < 250; ++page) {
          writer.Line("page " + std::to_string(page), false);
          writer.EndPage();
        }
        EXPECT_FALSE(writer.Finish()) << c.what;
        EXPECT_EQ(writer.failure(), PdfWriter::Failure::kCompress) << c.what;
        EXPECT_EQ(writer.error(), "not enough memory") << c.what;
      }
      EXPECT_EQ(sink.bytes.find("%%EOF"), std::string::npos) << c.what;
    }
  }

  // The same document with working compression ends properly.
  FailingCompression working([](std::string_view) { return false; }, false);
  StringSink sink;
  PdfWriter writer(sink, layout, FontFace::kCourier, DocumentInfo{"t", "p", 0}, 2, working);
  writer.Line("one page", false);
  writer.EndPage();
  EXPECT_TRUE(writer.Finish());
  EXPECT_EQ(writer.failure(), PdfWriter::Failure::kNone);
  EXPECT_NE(sink.bytes.find("%%EOF"), std::string::npos);
}

}  // namespace
}  // namespace pageout::converter
