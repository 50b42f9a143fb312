/*
 * Reads a CFF font program just far enough to learn its glyph count and how its glyphs map to
 * CIDs. ReadCffCharset follows the header to the Name INDEX and then the Top DICT INDEX, parses
 * the first top DICT with ReadTopDict for the charset and CharStrings offsets and the ROS
 * operator, and counts the CharStrings. A name-keyed program stops there; a CID-keyed one has its
 * charset decoded into one CID per glyph. Any malformed piece ends the reading and returns the
 * result as far as it was filled.
 */
#include "converter/font_cff.h"

#include <optional>

namespace pageout::converter {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  // Checking offset first and then comparing size against size() - offset means offset + size can
  // never overflow.
  bool Has(std::size_t offset, std::size_t size) const {
    return offset <= data_.size() && size <= data_.size() - offset;
  }
  // Byte, Card16 and Offset do not check bounds; their callers establish the range first with Has
  // or a size test.
  std::uint32_t Byte(std::size_t offset) const { return std::uint8_t(data_[offset]); }
  // Big-endian: the bytes 0x01 0x2C give 300.
  std::uint32_t Card16(std::size_t offset) const { return Byte(offset) << 8 | Byte(offset + 1); }
  // An offset of `size` (1 to 4) bytes.
  std::uint32_t Offset(std::size_t offset, unsigned size) const {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i) value = value << 8 | Byte(offset + i);
    return value;
  }
  std::string_view Slice(std::size_t offset, std::size_t size) const {
    return data_.substr(offset, size);
  }

 private:
  std::string_view data_;
};

// An INDEX: its entry count, where it ends, and its first entry.
struct Index {
  std::uint32_t count = 0;
  std::size_t end = 0;
  std::string_view first;
};

// An INDEX is a two-byte count, then, unless the count is zero, a one-byte offset size, count + 1
// offsets and the data.
std::optional<Index> ReadIndex(const Reader& r, std::size_t at) {
  if (!r.Has(at, 2)) return std::nullopt;
  Index index;
  index.count = r.Card16(at);
  // An empty INDEX is only its two count bytes, with no offset size and no offsets.
  if (index.count == 0) {
    index.end = at + 2;
    return index;
  }
  if (!r.Has(at + 2, 1)) return std::nullopt;
  const unsigned off_size = r.Byte(at + 2);
  if (off_size < 1 || off_size > 4) return std::nullopt;
  const std::size_t offsets = at + 3;
  if (!r.Has(offsets, std::size_t(index.count + 1) * off_size)) return std::nullopt;
  // Offsets count from the byte before the data, so the first is 1.
  const std::size_t data = offsets + std::size_t(index.count + 1) * off_size - 1;
  // For example, with count 2 and an offset size of 1 at offset 10, the offsets occupy bytes 13 to
  // 15 and data is 15, so an offset of 1 names byte 16, the first data byte.
  const std::uint32_t first_start = r.Offset(offsets, off_size);
  const std::uint32_t first_end = r.Offset(offsets + off_size, off_size);
  // The last offset, one past the final entry, fixes where the INDEX ends; only the first entry is
  // sliced, since only the first top DICT is read.
  const std::uint32_t last = r.Offset(offsets + std::size_t(index.count) * off_size, off_size);
  // Offsets must start at 1 and must not decrease from the first to the second to the last, and
  // the data must reach the last offset, so both the slice and the end lie inside the program.
  if (first_start < 1 || first_end < first_start || last < first_end || !r.Has(data, last)) {
    return std::nullopt;
  }
  index.end = data + last;
  index.first = r.Slice(data + first_start, first_end - first_start);
  return index;
}

struct TopDict {
  std::int64_t charset = 0;
  // -1 marks that no CharStrings operator was seen, which ReadCffCharset treats as unreadable;
  // charset defaults to 0, one of the predefined charsets.
  std::int64_t char_strings = -1;
  bool ros = false;
};

// The operators of the top DICT that tell where the charset and the CharStrings are and whether
// the program is CID-keyed; operands of other operators are skipped.
std::optional<TopDict> ReadTopDict(std::string_view dict) {
  const Reader r(dict);
  TopDict top;
  std::vector<std::int64_t> operands;
  std::size_t i = 0;
  while (i < dict.size()) {
    const std::uint32_t b0 = r.Byte(i);
    // Bytes 0 to 21 are operators; 12 escapes to a second byte and is stored as 1200 plus that
    // byte, so ROS (12 30) becomes 1230.
    if (b0 <= 21) {
      std::uint32_t op = b0;
      ++i;
      if (b0 == 12) {
        if (!r.Has(i, 1)) return std::nullopt;
        op = 1200 + r.Byte(i++);
      }
      // The value is taken only when exactly one operand precedes the operator; operands are
      // cleared after every operator.
      if (op == 15 && operands.size() == 1) top.charset = operands[0];
      if (op == 17 && operands.size() == 1) top.char_strings = operands[0];
      if (op == 1230) top.ros = true;
      operands.clear();
    } else if (b0 == 28) {
      if (!r.Has(i + 1, 2)) return std::nullopt;
      // A signed 16-bit number follows: 28 0xFF 0x38 gives -200.
      operands.push_back(std::int16_t(r.Card16(i + 1)));
      i += 3;
    } else if (b0 == 29) {
      if (!r.Has(i + 1, 4)) return std::nullopt;
      operands.push_back(std::int32_t(r.Offset(i + 1, 4)));
      i += 5;
    } else if (b0 == 30) {
      // A real number, nibble by nibble up to the end nibble 0xf; none of the operators read here
      // takes one.
      ++i;
      bool end = false;
      while (!end && i < dict.size()) {
        const std::uint32_t b = r.Byte(i++);
        end = (b >> 4) == 0xf || (b & 0xf) == 0xf;
      }
      if (!end) return std::nullopt;
      operands.push_back(0);
    } else if (b0 >= 32 && b0 <= 246) {
      // One byte from 32 to 246 encodes -107 to 107: 139 is 0 and 240 is 101.
      operands.push_back(std::int64_t(b0) - 139);
      ++i;
    } else if (b0 >= 247 && b0 <= 254) {
      if (!r.Has(i + 1, 1)) return std::nullopt;
      // Bytes 247 to 250 give 108 to 1131 and bytes 251 to 254 give -108 to -1131; for example,
      // 247 0x00 is 108 and 251 0x01 is -109.
      const std::int64_t v = std::int64_t(b0 >= 251 ? b0 - 251 : b0 - 247) * 256 + r.Byte(i + 1) + 108;
      operands.push_back(b0 >= 251 ? -v : v);
      i += 2;
    } else {
      // Bytes 22 to 27, 31 and 255 reach here, and the whole DICT is rejected.
      return std::nullopt;
    }
    // More than 48 operands before an operator reject the DICT, which also bounds the vector.
    if (operands.size() > 48) return std::nullopt;
  }
  return top;
}

}  // namespace

CffCharset ReadCffCharset(std::string_view cff) {
  CffCharset result;
  const Reader r(cff);
  // Only major version 1 is read; byte 2 holds the header size, which is where the Name INDEX
  // begins.
  if (!r.Has(0, 4) || r.Byte(0) != 1) return result;
  const auto names = ReadIndex(r, r.Byte(2));
  if (!names) return result;
  const auto top_index = ReadIndex(r, names->end);
  if (!top_index || top_index->count < 1) return result;
  const auto top = ReadTopDict(top_index->first);
  if (!top || top->char_strings < 0 || std::size_t(top->char_strings) >= cff.size()) return result;
  const auto char_strings = ReadIndex(r, std::size_t(top->char_strings));
  if (!char_strings || char_strings->count == 0) return result;
  // glyph_count is set before the kind, so it survives the early returns taken when a CID-keyed
  // charset cannot be read.
  result.glyph_count = char_strings->count;
  if (!top->ros) {
    result.kind = CffCharset::Kind::kNameKeyed;
    return result;
  }
  // A CID-keyed program has a charset of its own (offsets 0 to 2 name the predefined ones).
  if (top->charset <= 2 || std::size_t(top->charset) >= cff.size()) return result;
  std::size_t at = std::size_t(top->charset);
  // Format 0 lists one 16-bit CID per glyph; formats 1 and 2 list ranges as a first CID and a
  // count of CIDs left, 8-bit in format 1 and 16-bit in format 2.
  const std::uint32_t format = r.Byte(at++);
  std::vector<std::uint16_t> cids;
  cids.reserve(result.glyph_count);
  cids.push_back(0);  // glyph 0 is CID 0 and is not listed
  // Glyph 0 is already counted, so the loop supplies CIDs for glyphs 1 to glyph_count - 1.
  while (cids.size() < result.glyph_count) {
    if (format == 0) {
      if (!r.Has(at, 2)) return result;
      cids.push_back(std::uint16_t(r.Card16(at)));
      at += 2;
    } else if (format == 1 || format == 2) {
      const std::size_t size = format == 1 ? 3 : 4;
      if (!r.Has(at, size)) return result;
      const std::uint32_t first = r.Card16(at);
      const std::uint32_t left = format == 1 ? r.Byte(at + 2) : r.Card16(at + 2);
      at += size;
      // A range covers first through first + left, so first 10 with left 2 gives CIDs 10, 11 and
      // 12; it stops early once every glyph has its CID.
      for (std::uint32_t cid = first; cid <= first + left && cids.size() < result.glyph_count;
           ++cid) {
        // A format 2 range can run past 0xffff, and a CID that will not fit in 16 bits makes the
        // charset unreadable.
        if (cid > 0xffff) return result;
        cids.push_back(std::uint16_t(cid));
      }
    } else {
      return result;
    }
  }
  result.kind = CffCharset::Kind::kCidKeyed;
  result.cids = std::move(cids);
  return result;
}

}  // namespace pageout::converter
