#include "converter/text_decoder.h"

#include <array>
#include <cstring>
#include <initializer_list>

#include <utf8proc.h>

#include "converter/byte_scan.h"
#include "converter/utf8.h"

namespace pageout::converter {
namespace {

// Windows-1252 between 0x80 and 0x9F; zero marks the five codes the code page leaves undefined.
constexpr std::array<std::uint16_t, 32> kHighControls{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
// Whether a code point lies in a block of 256 that holds one of them (U+01xx, U+02xx, U+20xx,
// U+21xx): most text outside WinAnsi, Greek and Cyrillic included, is decided by this alone.
constexpr bool InHighControlBlock(std::uint32_t code_point) {
  const std::uint32_t block = code_point >> 8;
  return block == 0x01 || block == 0x02 || block == 0x20 || block == 0x21;
}
static_assert([] {
  for (std::uint16_t code_point : kHighControls) {
    if (code_point != 0 && !InHighControlBlock(code_point)) return false;
  }
  return true;
}());

// The WinAnsi code of each byte read as Windows-1252 on its own, built once: the code page and the
// font encoding agree wherever the code page defines a printable character.
constexpr std::array<unsigned char, 256> MakeByteTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    bool printable = (b >= 0x20 && b < 0x7F) || b >= 0xA0 || (b >= 0x80 && kHighControls[b - 0x80] != 0);
    table[b] = printable ? static_cast<unsigned char>(b) : kReplacement;
  }
  table[kTab] = kTab;
  table[kFormFeed] = kFormFeed;
  table[kLineEnd] = kLineEnd;
  return table;
}

constexpr std::array<unsigned char, 256> kByteTable = MakeByteTable();


}  // namespace

unsigned char WinAnsiFromUnicode(std::uint32_t code_point) {
  if (code_point < 0x80) {
    return code_point >= 0x20 && code_point < 0x7F ? static_cast<unsigned char>(code_point)
                                                    : kReplacement;
  }
  if (code_point >= 0xA0 && code_point <= 0xFF) return static_cast<unsigned char>(code_point);
  if (!InHighControlBlock(code_point)) return kReplacement;
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == code_point) return static_cast<unsigned char>(0x80 + i);
  }
  return kReplacement;
}

std::uint32_t UnicodeFromWindows1252(unsigned char byte) {
  if (byte < 0x80 || byte >= 0xA0) return byte;
  std::uint32_t code_point = kHighControls[byte - 0x80];
  return code_point != 0 ? code_point : 0xFFFD;
}

std::size_t EncodeCharacter(std::uint32_t code_point, unsigned char* out) {
  if (code_point < 0x20) {
    code_point += 0x2400;  // the control pictures: U+2400 SYMBOL FOR NULL onwards
  } else if (code_point == 0x7F) {
    code_point = 0x2421;
  } else if (code_point >= 0x80 && code_point < 0xA0) {
    code_point = 0xFFFD;  // the C1 controls have no symbols of their own
  } else if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = 0xFFFD;
  } else {
    const unsigned char code = WinAnsiFromUnicode(code_point);
    if (code != kReplacement || code_point == kReplacement) {
      out[0] = code;
      return 1;
    }
  }
  // utf8proc's widths are a terminal's: East Asian wide and fullwidth characters take two
  // columns, combining marks and other zero-width characters none.
  const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(code_point));
  out[0] = static_cast<unsigned char>(kCharacter + (width < 0 ? 0 : width > 2 ? 2 : width));
  out[1] = static_cast<unsigned char>(0x80 | (code_point >> 14));
  out[2] = static_cast<unsigned char>(0x80 | ((code_point >> 7) & 0x7F));
  out[3] = static_cast<unsigned char>(0x80 | (code_point & 0x7F));
  return kEscapeLength;
}

std::size_t ScanForOtherCharacters(const unsigned char* in, std::size_t size, bool last,
                                   bool* found) {
  std::size_t i = 0;
  while (i < size) {
    i = static_cast<std::size_t>(FindNotPlainAscii(in + i, in + size) - in);
    if (i == size) break;
    const unsigned char b = in[i];
    if (b < 0x80) {  // a control character, shown as its symbol
      *found = true;
      return i;
    }
    const Utf8Sequence sequence = DecodeUtf8(in + i, size - i);
    if (sequence.kind == Utf8Sequence::kIncomplete && !last) break;
    if (sequence.kind != Utf8Sequence::kValid) {
      ++i;  // read as Windows-1252: WinAnsi, or the replacement '?'
      continue;
    }
    if (WinAnsiFromUnicode(sequence.code_point) == kReplacement) {
      *found = true;
      return i;
    }
    i += sequence.length;
  }
  return i;
}

void TextDecoder::Put(std::uint32_t code_point, unsigned char*& out) {
  switch (code_point) {
    case '\n': *out++ = kLineEnd; return;
    case '\t': *out++ = kTab; return;
    case '\f': *out++ = kFormFeed; return;
    default: break;
  }
  const std::size_t length = EncodeCharacter(code_point, out);
  saw_other_characters_ = saw_other_characters_ || length > 1;
  out += length;
}

std::size_t TextDecoder::Decode(const unsigned char* in, std::size_t size, bool last,
                                unsigned char* out, std::size_t* written) {
  std::size_t i = 0;
  unsigned char* o = out;
  if (encoding_ == Encoding::kUnknown) {
    // The byte order marks: UTF-8's is skipped, UTF-16's choose that encoding.
    auto starts_with = [&](std::initializer_list<unsigned char> mark) {
      std::size_t n = 0;
      for (unsigned char byte : mark) {
        if (n == size) return -1;  // cut off so far
        if (in[n++] != byte) return 0;
      }
      return 1;
    };
    const int utf8 = starts_with({0xEF, 0xBB, 0xBF});
    const int little = starts_with({0xFF, 0xFE});
    const int big = starts_with({0xFE, 0xFF});
    if ((utf8 < 0 || little < 0 || big < 0) && !last) {
      *written = 0;
      return 0;  // A byte order mark may be cut off; wait for more.
    }
    encoding_ = little > 0 ? Encoding::kUtf16Le : big > 0 ? Encoding::kUtf16Be : Encoding::kUtf8;
    i = utf8 > 0 ? 3 : little > 0 || big > 0 ? 2 : 0;
  }
  i += encoding_ == Encoding::kUtf8 ? DecodeUtf8Text(in + i, size - i, last, o)
                                    : DecodeUtf16Text(in + i, size - i, last, o);
  *written = static_cast<std::size_t>(o - out);
  return i;
}

std::size_t TextDecoder::DecodeUtf8Text(const unsigned char* in, std::size_t size, bool last,
                                        unsigned char*& o) {
  std::size_t i = 0;
  while (i < size) {
    // Plain ASCII text, the common case, goes through eight bytes at a time unchanged.
    while (size - i >= 8 && EightPrintableAscii(in + i)) {
      std::memcpy(o, in + i, 8);
      o += 8;
      i += 8;
    }
    if (i == size) break;
    const unsigned char b = in[i];
    // The rest of a word that held a line end or another character: ASCII stays as it is.
    if (b >= 0x20 && b < 0x7F) {
      *o++ = b;
      ++i;
      continue;
    }
    if (b == '\n') {
      *o++ = kLineEnd;
      ++i;
      continue;
    }
    if (b == '\r') {
      if (i + 1 == size && !last) break;  // The LF of a CR LF may be in the next piece.
      *o++ = kLineEnd;
      i += (i + 1 < size && in[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (b < 0x80) {
      Put(b, o);
      ++i;
      continue;
    }
    const Utf8Sequence sequence = DecodeUtf8(in + i, size - i);
    if (sequence.kind == Utf8Sequence::kIncomplete && !last) break;  // the rest comes next
    if (sequence.kind != Utf8Sequence::kValid) {
      *o++ = kByteTable[b];
      ++i;
      continue;
    }
    Put(sequence.code_point, o);
    i += sequence.length;
  }
  return i;
}

std::size_t TextDecoder::DecodeUtf16Text(const unsigned char* in, std::size_t size, bool last,
                                         unsigned char*& o) {
  const bool big = encoding_ == Encoding::kUtf16Be;
  auto unit = [&](std::size_t at) -> std::uint32_t {
    return big ? std::uint32_t{in[at]} << 8 | in[at + 1] : std::uint32_t{in[at + 1]} << 8 | in[at];
  };
  std::size_t i = 0;
  while (size - i >= 2) {
    std::uint32_t code_point = unit(i);
    std::size_t length = 2;
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (size - i < 4 && !last) break;  // the low surrogate may be in the next piece
      const std::uint32_t low = size - i >= 4 ? unit(i + 2) : 0;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
        length = 4;
      }
    }
    if (code_point == '\r') {
      if (size - i < 4 && !last) break;  // The LF of a CR LF may be in the next piece.
      if (size - i >= 4 && unit(i + 2) == '\n') length = 4;
      code_point = '\n';
    }
    Put(code_point, o);
    i += length;
  }
  if (last && i < size) {
    Put(0xFFFD, o);  // an odd byte at the end: half a unit
    i = size;
  }
  return i;
}

}  // namespace pageout::converter
