// The small pieces of PDF syntax the document is written in: numbers, dates and strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "converter/options.h"

namespace pageout::converter {

// `value` in decimal.
std::string FormatInteger(std::uint64_t value);
// "123.456": millipoints as points with at most three decimals, trailing zeros dropped.
std::string FormatPoints(Millipoints value);
// A PDF date, "D:YYYYMMDDHHmmSSZ", for seconds since 1970-01-01 00:00 UTC.
std::string FormatPdfDate(std::int64_t seconds);
// A PDF text string: a literal string for printable ASCII, else UTF-16BE with a byte order mark.
// The text is UTF-8; bytes outside valid sequences are read as Windows-1252.
std::string FormatTextString(std::string_view utf8);
// Appends `bytes` to *out as the inside of a literal string: "(", ")" and "\" get a backslash.
void AppendLiteralStringBody(std::string_view bytes, std::string* out);

}  // namespace pageout::converter
