// Scans over bytes eight at a time, for the runs of plain text that make up most of the input and
// of the page content. Each word of eight bytes is read unaligned and tested with carry-free
// arithmetic, so that a run costs a few instructions per eight bytes on every platform.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace pageout::converter {

namespace byte_scan_detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080u;

inline std::uint64_t Load(const void* p) {
  std::uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// The high bit of every byte that is zero. A borrow can only mark bytes above (after, in memory)
// one that is really zero, so the lowest marked byte is exact.
constexpr std::uint64_t ZeroBytes(std::uint64_t x) { return (x - kOnes) & ~x & kHighBits; }

// The position within the word of its lowest marked byte: the first in memory on a little-endian
// machine, which every platform we build for is.
inline std::size_t FirstMarked(std::uint64_t marks) {
  static_assert(std::endian::native == std::endian::little);
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

}  // namespace byte_scan_detail

// Whether all eight bytes at `p` are printable ASCII (0x20-0x7E). A byte below 0x20 borrows into
// its high bit in the subtraction, 0x7F carries into it in the addition, and bytes from 0x80 have it
// already.
inline bool EightPrintableAscii(const unsigned char* p) {
  using namespace byte_scan_detail;
  const std::uint64_t bytes = Load(p);
  return ((bytes | (bytes - 0x20 * kOnes) | (bytes + kOnes)) & kHighBits) == 0;
}

// Whether `byte` is plain ASCII text: printable, or a tab, line end or form feed.
constexpr bool PlainAscii(unsigned char byte) {
  return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\n' || byte == '\r' ||
         byte == '\f';
}

// The first byte from `p` on that is not plain ASCII text, or `end`.
inline const unsigned char* FindNotPlainAscii(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  // Where the processor has 16-byte vectors, the compiler's vector extensions test sixteen bytes
  // at once, line ends included, so that a whole text is read through at the speed of memory.
  using Bytes = unsigned char __attribute__((vector_size(16)));
  while (end - p >= 16) {
    Bytes v;
    std::memcpy(&v, p, sizeof v);
    // Outside the printable range (the subtraction wraps the bytes below 0x20 round to the top),
    // and not a tab, line end, form feed or carriage return (0x09-0x0D without 0x0B).
    const auto odd = (v - 0x20 > 0x5E) & ((v - 0x09 > 0x04) | (v == 0x0B));
    std::uint64_t halves[2];
    std::memcpy(halves, &odd, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
    p += 16;
  }
#else
  using namespace byte_scan_detail;
  while (end - p >= 8) {
    const std::uint64_t bytes = Load(p);
    // No byte from 0x7F up (the addition carries into the high bit of 0x7F) and none below 0x20:
    // all eight are printable. Otherwise the word is looked at byte by byte.
    const std::uint64_t below = (bytes - 0x20 * kOnes) & ~bytes & kHighBits;
    if (((bytes | (bytes + kOnes)) & kHighBits) == 0 && below == 0) {
      p += 8;
      continue;
    }
    for (int i = 0; i < 8; ++i, ++p) {
      if (!PlainAscii(*p)) return p;
    }
  }
#endif
  while (p < end && PlainAscii(*p)) ++p;
  return p;
}

// The first byte below 0x20 (a control code) from `p` on, or `end`.
inline const unsigned char* FindControl(const unsigned char* p, const unsigned char* end) {
  using namespace byte_scan_detail;
  while (end - p >= 8) {
    const std::uint64_t bytes = Load(p);
    // Subtracting 0x20 borrows into the high bit exactly for the bytes below 0x20 that lack it, up
    // to the first such byte.
    const std::uint64_t below = (bytes - 0x20 * kOnes) & ~bytes & kHighBits;
    if (below != 0) return p + FirstMarked(below);
    p += 8;
  }
  while (p < end && *p >= 0x20) ++p;
  return p;
}

// The first of the bytes `a`, `b` and `c` from `p` on, or `end`.
inline const char* FindAnyOf(const char* p, const char* end, char a, char b, char c) {
  using namespace byte_scan_detail;
  while (end - p >= 8) {
    const std::uint64_t bytes = Load(p);
    const std::uint64_t found = ZeroBytes(bytes ^ (static_cast<unsigned char>(a) * kOnes)) |
                                ZeroBytes(bytes ^ (static_cast<unsigned char>(b) * kOnes)) |
                                ZeroBytes(bytes ^ (static_cast<unsigned char>(c) * kOnes));
    if (found != 0) return p + FirstMarked(found);
    p += 8;
  }
  while (p < end && *p != a && *p != b && *p != c) ++p;
  return p;
}

}  // namespace pageout::converter
