// The converter's decoding and column counting over arbitrary bytes, read as UTF-8 or, behind a
// byte order mark that the first input byte chooses, as UTF-16 of either byte order.
//
// Checks: decoding in arbitrary pieces, the way the program reads, gives exactly what decoding in
// one piece gives; every item of the decoded stream is well formed (a WinAnsi code, a control
// code, or a whole escape of width 0 to 2 for a code point outside WinAnsi, at most U+10FFFF and
// no surrogate); nothing is lost: the decoder gives one item per character of the input as the
// rules of the encodings count them; the paginator never puts more than the line's columns on a
// line, except a lone wide character on a line of one column, and passes on every character.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "converter/paginator.h"
#include "converter/text_decoder.h"
#include "tests/fuzz/decoded_stream.h"
#include "tests/fuzz/fuzz_os.h"

namespace pageout::fuzz {
namespace {

using namespace converter;

// The length of the valid UTF-8 sequence at `i`, or 0: the shortest form of a code point up to
// U+10FFFF that is no surrogate.
std::size_t ValidUtf8Length(std::string_view t, std::size_t i) {
  const auto b = static_cast<unsigned char>(t[i]);
  std::size_t length;
  std::uint32_t cp;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) {
    length = 2, cp = b & 0x1Fu;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, cp = b & 0x0Fu;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, cp = b & 0x07u;
  } else {
    return 0;
  }
  if (t.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(t[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3Fu);
  }
  const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < shortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// The characters and control codes of a text, CR LF counted once: UTF-16 behind its byte order
// mark (a pair of surrogates one character, a lone one and an odd byte at the end one each), else
// UTF-8 with a byte order mark skipped and every byte outside a valid sequence one character.
std::size_t ModelItems(std::string_view t) {
  std::size_t items = 0;
  auto byte = [&](std::size_t i) { return unsigned{static_cast<unsigned char>(t[i])}; };
  if (t.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) ||
                        (byte(0) == 0xFE && byte(1) == 0xFF))) {
    const bool big = byte(0) == 0xFE;
    auto unit = [&](std::size_t i) {
      return big ? byte(i) << 8 | byte(i + 1) : byte(i + 1) << 8 | byte(i);
    };
    std::size_t i = 2;
    for (; t.size() - i >= 2; ++items) {
      const unsigned u = unit(i);
      const bool pair = u >= 0xD800 && u <= 0xDBFF && t.size() - i >= 4 &&
                        unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF;
      const bool crlf = u == '\r' && t.size() - i >= 4 && unit(i + 2) == '\n';
      i += pair || crlf ? 4 : 2;
    }
    return items + (i < t.size() ? 1 : 0);
  }
  std::size_t i = t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  for (; i < t.size(); ++items) {
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
      i += 2;
      continue;
    }
    const std::size_t length = ValidUtf8Length(t, i);
    i += length == 0 ? 1 : length;
  }
  return items;
}

class ColumnSink : public PageSink {
 public:
  ColumnSink(std::size_t columns, int lines) : columns_(columns), lines_(lines) {}
  void Line(std::string_view text, bool escapes) override {
    const DecodedCount count = WalkDecoded(text, true);
    FUZZ_CHECK(escapes == (count.escapes > 0));
    FUZZ_CHECK(count.columns <= columns_ || (columns_ == 1 && count.lone_wide));
    shown_ += count.characters - count.blanks;
    FUZZ_CHECK(++on_page_ <= lines_);
  }
  void EndPage() override { on_page_ = 0; }
  std::size_t shown() const { return shown_; }

 private:
  std::size_t columns_;
  int lines_;
  int on_page_ = 0;
  std::size_t shown_ = 0;  // characters other than blanks, which tabs add
};

}  // namespace
}  // namespace pageout::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pageout::fuzz;
  using namespace pageout::converter;
  if (size == 0) return 0;
  // The first byte: the text as it is, or behind the byte order mark of UTF-16 LE or BE.
  static const char* const kMarks[] = {"", "\xFF\xFE", "\xFE\xFF"};
  const char* mark = kMarks[data[0] % 3];
  FuzzedDataProvider input(data + 1, size - 1);
  // The settings come from the end of the input.
  const int columns = input.ConsumeIntegralInRange(1, 64);
  const int tab = input.ConsumeIntegralInRange(1, 16);
  const int lines = input.ConsumeIntegralInRange(1, 8);
  std::vector<std::size_t> pieces;
  const std::size_t piece_count = input.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < piece_count; ++i) {
    pieces.push_back(input.ConsumeIntegralInRange<std::size_t>(1, 16));
  }
  const std::string text = mark + input.ConsumeRemainingBytesAsString();

  const std::string whole = DecodeInPieces(text, {});
  FUZZ_CHECK(DecodeInPieces(text, pieces) == whole);
  const DecodedCount count = WalkDecoded(whole, false);
  FUZZ_CHECK(count.characters + count.controls == ModelItems(text));

  ColumnSink sink(static_cast<std::size_t>(columns), lines);
  Paginator paginator(columns, lines, tab, sink);
  // Fed in pieces too, so that escapes are cut between calls.
  for (std::size_t at = 0, piece = 0; at < whole.size(); ++piece) {
    const std::size_t take =
        std::min(whole.size() - at, pieces.empty() ? whole.size() : pieces[piece % pieces.size()]);
    paginator.Feed(reinterpret_cast<const unsigned char*>(whole.data() + at), take);
    at += take;
  }
  paginator.Finish();
  FUZZ_CHECK(sink.shown() == count.characters - count.blanks);
  return 0;
}
