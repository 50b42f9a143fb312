/*
 * Blank-padded field helpers: AssignField cuts or pads text to the field's width, and IsBlank
 * rests on TrimmedLength, which steps back over trailing 0x20 blanks only.
 */
#include "services/fixed_field.h"

#include <algorithm>

namespace pageout::services {

void AssignField(std::span<char> field, std::string_view text) {
  const std::size_t copied = std::min(field.size(), text.size());
  std::copy_n(text.data(), copied, field.data());
  // For a 5-char field, "ab" becomes "ab   " and "abcdefg" becomes "abcde".
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(copied), field.end(), kBlank);
}

bool IsBlank(std::string_view field) { return TrimmedLength(field) == 0; }

std::size_t TrimmedLength(std::string_view field) {
  std::size_t length = field.size();
  while (length > 0 && field[length - 1] == kBlank) --length;
  return length;
}

}  // namespace pageout::services
