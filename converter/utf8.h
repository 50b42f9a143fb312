// The converter's one UTF-8 decoder: text files, file names and document titles all go through it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pageout::converter {

struct Utf8Sequence {
  enum Kind {
    kValid,       // `code_point` is the character, `length` its bytes
    kInvalid,     // the first byte does not begin a valid sequence
    kIncomplete,  // the bytes given are a valid beginning, cut off before the sequence ends
  };
  Kind kind = kInvalid;
  std::uint32_t code_point = 0;
  std::size_t length = 0;
};

// Decodes the sequence that starts at `p`, with `available` bytes there (at least one). Overlong
// forms, surrogates and values past U+10FFFF are invalid, as are stray continuation bytes.
Utf8Sequence DecodeUtf8(const unsigned char* p, std::size_t available);

}  // namespace pageout::converter
