/*
 * Writes the pieces of PDF syntax as text. FormatInteger prints digits with std::to_chars.
 * FormatPoints splits millipoints into whole points and a trimmed three-digit fraction.
 * FormatPdfDate turns Unix seconds into a civil UTC date with era arithmetic and zero-pads each
 * field through Padded. FormatTextString writes a literal string, escaped by
 * AppendLiteralStringBody, when every byte is printable ASCII, and UTF-16BE hex otherwise.
 */
#include "converter/pdf_syntax.h"

#include <array>
#include <charconv>

#include "converter/byte_scan.h"
#include "converter/text_decoder.h"
#include "converter/utf8.h"

namespace pageout::converter {
namespace {

// `value` in decimal with leading zeros to `width` digits; negative values as zero.
std::string Padded(std::int64_t value, std::size_t width) {
  std::string digits = FormatInteger(static_cast<std::uint64_t>(value < 0 ? 0 : value));
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace

std::string FormatInteger(std::uint64_t value) {
  // 24 characters hold the 20 digits of the largest uint64_t, so to_chars cannot run out of room.
  std::array<char, 24> digits{};
  auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  return std::string(digits.data(), result.ptr);
}

std::string FormatPoints(Millipoints value) {
  std::string text;
  if (value < 0) {
    text = "-";
    value = -value;
  }
  text += FormatInteger(static_cast<std::uint64_t>(value / 1000));
  // For 12340, this gives "12" and a fraction of 340, which prints as "12.34".
  auto fraction = static_cast<int>(value % 1000);
  if (fraction != 0) {
    char digits[4] = {static_cast<char>('0' + fraction / 100),
                      static_cast<char>('0' + fraction / 10 % 10),
                      static_cast<char>('0' + fraction % 10), 0};
    // The fraction is nonzero, so some digit is not '0' and the trimming stops. A fraction of 500
    // prints as ".5".
    std::size_t length = 3;
    while (digits[length - 1] == '0') --length;
    text += '.';
    text.append(digits, length);
  }
  return text;
}

std::string FormatPdfDate(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // This makes the division a floor. For -1 second it gives day -1 and 86399 seconds, which is
  // 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from a day count (the proleptic Gregorian calendar, eras of 400 years).
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March, so the leap day falls at the end of the year. Index 0 is March and
  // index 10 is January.
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  // For 0 seconds, this traces to era 4, year_of_era 369, month_index 10, day 1, so year 1970 and
  // the result "D:19700101000000Z".
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  return "D:" + Padded(year, 4) + Padded(month, 2) + Padded(day, 2) + Padded(rest / 3600, 2) +
         Padded(rest / 60 % 60, 2) + Padded(rest % 60, 2) + "Z";
}

std::string FormatTextString(std::string_view utf8) {
  bool printable = true;
  // The char may be signed, so any byte of 0x80 or above fails this test. An empty string passes
  // and gives "()".
  for (char c : utf8) printable = printable && c >= 0x20 && c < 0x7F;
  if (printable) {
    std::string text = "(";
    AppendLiteralStringBody(utf8, &text);
    return text + ")";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "<FEFF";
  auto put_unit = [&](std::uint32_t unit) {
    for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(unit >> shift) & 0xF];
  };
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    const Utf8Sequence sequence = DecodeUtf8(p, static_cast<std::size_t>(end - p));
    // A byte that starts no valid sequence is taken alone as a Windows-1252 character.
    std::uint32_t code_point = UnicodeFromWindows1252(*p);
    std::size_t length = 1;
    if (sequence.kind == Utf8Sequence::kValid) {
      code_point = sequence.code_point;
      length = sequence.length;
    }
    p += length;
    // U+1F600 becomes 0xF600 after subtracting, so the units are D83D and DE00.
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      put_unit(0xD800 + (code_point >> 10));
      put_unit(0xDC00 + (code_point & 0x3FF));
    } else {
      put_unit(code_point);
    }
  }
  return text + ">";
}

void AppendLiteralStringBody(std::string_view bytes, std::string* out) {
  const char* run = bytes.data();
  const char* end = run + bytes.size();
  const char* p = run;
  while ((p = FindAnyOf(p, end, '(', ')', '\\')) != end) {
    out->append(run, static_cast<std::size_t>(p - run));
    *out += '\\';
    // `run` points at the special character, so that character is copied after its backslash. For
    // example, "a(b" becomes "a\(b".
    run = p++;
  }
  out->append(run, static_cast<std::size_t>(end - run));
}

}  // namespace pageout::converter
