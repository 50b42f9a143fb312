// Code page 932 (Japanese), the double-byte ANSI code page the tests run under: its lead bytes,
// and the bytes that may follow one as the second byte of its character, 0x5C (the backslash),
// 0x5E (^) and 0x7C (|) among them.
#pragma once

#include <set>

namespace pageout::testing {

inline bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

inline bool IsCp932TrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// The lead bytes as FakeOs::lead_bytes takes them.
inline std::set<unsigned char> Cp932LeadBytes() {
  std::set<unsigned char> lead_bytes;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (IsCp932LeadByte(static_cast<unsigned char>(byte))) {
      lead_bytes.insert(static_cast<unsigned char>(byte));
    }
  }
  return lead_bytes;
}

}  // namespace pageout::testing
