#include "converter/text_decoder.h"

#include <array>
#include <cstring>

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

constexpr std::array<unsigned char, 3> kByteOrderMark{0xEF, 0xBB, 0xBF};

}  // namespace

unsigned char WinAnsiFromUnicode(std::uint32_t code_point) {
  if (code_point < 0x80) {
    return code_point >= 0x20 && code_point < 0x7F ? static_cast<unsigned char>(code_point)
                                                    : kReplacement;
  }
  if (code_point >= 0xA0 && code_point <= 0xFF) return static_cast<unsigned char>(code_point);
  if (code_point < 0xA0) return kReplacement;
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

std::size_t TextDecoder::Decode(const unsigned char* in, std::size_t size, bool last,
                                unsigned char* out, std::size_t* written) {
  std::size_t i = 0;
  unsigned char* o = out;
  if (at_start_) {
    std::size_t n = 0;
    while (n < kByteOrderMark.size() && n < size && in[n] == kByteOrderMark[n]) ++n;
    if (n == kByteOrderMark.size()) {
      i = n;
    } else if (n == size && !last) {
      *written = 0;
      return 0;  // A byte order mark may be cut off; wait for more.
    }
    at_start_ = false;
  }

  while (i < size) {
    // Plain ASCII text, the common case, goes through eight bytes at a time unchanged.
    while (size - i >= 8 && EightPrintableAscii(in + i)) {
      std::memcpy(o, in + i, 8);
      o += 8;
      i += 8;
    }
    if (i == size) break;
    const unsigned char b = in[i];
    if (b == '\r') {
      if (i + 1 == size && !last) break;  // The LF of a CR LF may be in the next piece.
      *o++ = kLineEnd;
      i += (i + 1 < size && in[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (b < 0x80) {
      *o++ = kByteTable[b];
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
    *o++ = WinAnsiFromUnicode(sequence.code_point);
    i += sequence.length;
  }
  *written = static_cast<std::size_t>(o - out);
  return i;
}

}  // namespace pageout::converter
