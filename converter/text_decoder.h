// Turns the bytes of a text file into a stream of the font's WinAnsi codes, with the characters
// outside WinAnsi escaped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pageout::converter {

// The decoded stream holds WinAnsi codes 0x20-0xFF for the characters WinAnsi has, each one column
// wide; three control codes: kLineEnd (for LF, CR LF and a lone CR), kTab and kFormFeed; and, for
// every other character, an escape: kCharacter plus the character's width in columns (0, 1 or 2),
// then its code point in three bytes of seven bits each, the most significant first, each with
// its high bit set (so that no byte of an escape after the first is a blank or a control code,
// and a line's trailing blanks can be found from its end). No other code below 0x20 appears. Control characters other than tab, form feed and the line ends become the visible
// symbols that stand for them (U+2400-U+2421; U+FFFD for the C1 controls).
constexpr unsigned char kLineEnd = '\n';
constexpr unsigned char kTab = '\t';
constexpr unsigned char kFormFeed = '\f';
constexpr unsigned char kCharacter = 0x01;  // 0x01, 0x02, 0x03: widths 0, 1, 2
constexpr std::size_t kEscapeLength = 4;
// Every input byte gives at most this many bytes of the decoded stream.
constexpr std::size_t kMaxExpansion = 4;
// What a byte that is no character at all becomes (the five bytes Windows-1252 leaves undefined,
// read outside valid UTF-8).
constexpr unsigned char kReplacement = '?';

// Whether `code` begins an escape.
constexpr bool IsEscape(unsigned char code) { return code >= kCharacter && code <= kCharacter + 2; }
// The width in columns of the character an escape begins with `code`.
constexpr std::size_t EscapeWidth(unsigned char code) { return code - kCharacter; }
// The code point of the escape at `p`.
constexpr std::uint32_t EscapedCodePoint(const unsigned char* p) {
  return std::uint32_t{p[1] & 0x7Fu} << 14 | std::uint32_t{p[2] & 0x7Fu} << 7 | (p[3] & 0x7Fu);
}

// The WinAnsi code of a Unicode code point, or kReplacement when the encoding has none. Control
// characters, tab and line ends included, give kReplacement here.
unsigned char WinAnsiFromUnicode(std::uint32_t code_point);

// The Unicode code point of a byte read as Windows-1252; bytes the code page leaves undefined
// give U+FFFD.
std::uint32_t UnicodeFromWindows1252(unsigned char byte);

// The decoded form of one character (not tab, form feed or a line end): its WinAnsi code, or its
// escape. Writes at most kEscapeLength bytes at `out` and returns the number written.
std::size_t EncodeCharacter(std::uint32_t code_point, unsigned char* out);

// Scans UTF-8 text (read as the decoder reads it, without its byte order mark) for a character
// that the decoder would escape, without decoding it: *found tells. Returns the number of bytes
// looked at: all of them, unless one is found or, when `last` is not set, the piece ends inside a
// sequence that the next piece completes (those bytes are passed again).
std::size_t ScanForOtherCharacters(const unsigned char* in, std::size_t size, bool last,
                                   bool* found);

// A streaming decoder. A text that starts with the byte order mark of UTF-16 (little or big
// endian) is read as UTF-16, where a surrogate that is not part of a pair is U+FFFD. Any other
// text is read as UTF-8, a byte order mark at its start skipped, and every byte that does not
// begin a valid, complete UTF-8 sequence is read on its own as Windows-1252. Feed it consecutive
// pieces of the input.
class TextDecoder {
 public:
  // Decodes from `in` into `out` (which must have room for kMaxExpansion * `size` bytes) and
  // returns the number of input bytes consumed; *written receives the number of bytes written.
  // Unless `last` is set, a sequence cut off at the end of the piece (an incomplete UTF-8 sequence
  // or UTF-16 unit or pair, a CR that may be followed by LF, a partial byte order mark) is left
  // unconsumed: the caller passes those bytes again at the start of the next piece. With `last`
  // set, everything is consumed.
  std::size_t Decode(const unsigned char* in, std::size_t size, bool last, unsigned char* out,
                     std::size_t* written);

  // Whether a character outside WinAnsi (an escape) has been decoded so far.
  bool saw_other_characters() const { return saw_other_characters_; }

 private:
  enum class Encoding { kUnknown, kUtf8, kUtf16Le, kUtf16Be };
  std::size_t DecodeUtf8Text(const unsigned char* in, std::size_t size, bool last,
                             unsigned char*& out);
  std::size_t DecodeUtf16Text(const unsigned char* in, std::size_t size, bool last,
                              unsigned char*& out);
  void Put(std::uint32_t code_point, unsigned char*& out);

  Encoding encoding_ = Encoding::kUnknown;
  bool saw_other_characters_ = false;
};

}  // namespace pageout::converter
