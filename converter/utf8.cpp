#include "converter/utf8.h"

namespace pageout::converter {
namespace {

// The length of the sequence a lead byte announces, 0 for a byte that cannot lead one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` may stand at position `index` (from 1) of a sequence led by `lead`. The second
// byte's range is what excludes overlong forms, surrogates and code points above U+10FFFF.
bool ValidContinuation(unsigned char lead, std::size_t index, unsigned char byte) {
  if (index == 1) {
    switch (lead) {
      case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
      case 0xED: return byte >= 0x80 && byte <= 0x9F;
      case 0xF0: return byte >= 0x90 && byte <= 0xBF;
      case 0xF4: return byte >= 0x80 && byte <= 0x8F;
      default: break;
    }
  }
  return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace

Utf8Sequence DecodeUtf8(const unsigned char* p, std::size_t available) {
  Utf8Sequence sequence;
  const unsigned char lead = p[0];
  const std::size_t length = SequenceLength(lead);
  if (length == 0) return sequence;
  std::uint32_t code_point = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (k == available) {
      sequence.kind = Utf8Sequence::kIncomplete;
      return sequence;
    }
    if (!ValidContinuation(lead, k, p[k])) return sequence;
    code_point = (code_point << 6) | (p[k] & 0x3Fu);
  }
  sequence.kind = Utf8Sequence::kValid;
  sequence.code_point = code_point;
  sequence.length = length;
  return sequence;
}

}  // namespace pageout::converter
