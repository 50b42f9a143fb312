/*
 * Maps diagnostic numbers to their severity and printf-style text, severities to the prefix that
 * starts a diagnostic line, and Win32 exception codes to message numbers. Every lookup is a linear
 * scan over a constant table, so nothing here allocates or can fail. An exception message needs
 * both a kCatalogue entry with a kSevere severity and a row in kExceptionRows that selects it.
 */
#include "diagnostics/catalogue.h"

#include <iterator>

#include "platform/fault_context.h"

namespace pageout::diagnostics {
namespace {

// Channel entries take the channel number and the console device name ("unit %d, file %s"),
// entry 200 the event name, entry 172 the exception code twice (as unsigned long and as long).
constexpr CatalogueEntry kCatalogue[] = {
    {24, Severity::kSevere, "end-of-file during read, unit %d, file %s"},
    {30, Severity::kSevere, "open failure, unit %d, file %s"},
    {38, Severity::kSevere, "error during write, unit %d, file %s"},
    {39, Severity::kSevere, "error during read, unit %d, file %s"},
    {66, Severity::kSevere, "output statement overflows record, unit %d, file %s"},
    {98, Severity::kSevere,
     "cannot allocate memory for the file buffer - out of memory, unit %d, file %s"},
    {157, Severity::kSevere, "Program Exception - access violation"},
    {158, Severity::kSevere, "Program Exception - datatype misalignment"},
    {159, Severity::kSevere, "Program Exception - breakpoint"},
    {160, Severity::kSevere, "Program Exception - single step"},
    {161, Severity::kSevere, "Program Exception - array bounds exceeded"},
    {162, Severity::kSevere, "Program Exception - denormal floating-point operand"},
    {163, Severity::kSevere, "Program Exception - floating stack check"},
    {164, Severity::kSevere, "Program Exception - integer divide by zero"},
    {165, Severity::kSevere, "Program Exception - integer overflow"},
    {166, Severity::kSevere, "Program Exception - privileged instruction"},
    {167, Severity::kSevere, "Program Exception - in page error"},
    {168, Severity::kSevere, "Program Exception - illegal instruction"},
    {169, Severity::kSevere, "Program Exception - noncontinuable exception"},
    {170, Severity::kSevere, "Program Exception - stack overflow"},
    {171, Severity::kSevere, "Program Exception - invalid disposition"},
    {172, Severity::kSevere, "Program Exception - exception code = 0x%lx (%ld)"},
    {200, Severity::kError, "program aborting due to %s event"},
};

// Pairs the low half of an exception code with the catalogue number reported for it.
struct ExceptionRow {
  std::uint16_t low_code;
  std::uint16_t number;
};

// Selected by the low 16 bits of the Win32 exception code.
namespace exception = platform::exception;
using exception::LowHalf;
// Only the low halves are compared, so codes that differ just in their high 16 bits select the
// same row; each low half should appear once, since the first match wins.
constexpr ExceptionRow kExceptionRows[] = {
    {LowHalf(exception::kAccessViolation), 157},
    {LowHalf(exception::kDatatypeMisalignment), 158},
    {LowHalf(exception::kBreakpoint), 159},
    {LowHalf(exception::kSingleStep), 160},
    {LowHalf(exception::kArrayBoundsExceeded), 161},
    {LowHalf(exception::kFloatDenormalOperand), 162},
    {LowHalf(exception::kFloatStackCheck), 163},
    {LowHalf(exception::kIntegerDivideByZero), 164},
    {LowHalf(exception::kIntegerOverflow), 165},
    {LowHalf(exception::kPrivilegedInstruction), 166},
    {LowHalf(exception::kInPageError), 167},
    {LowHalf(exception::kIllegalInstruction), 168},
    {LowHalf(exception::kNoncontinuable), 169},
    {LowHalf(exception::kStackOverflow), 170},
    {LowHalf(exception::kInvalidDisposition), 171},
};

// Indexed by the numeric value of Severity, so this order must follow the enum's order, the last
// entry being the severe prefix.
constexpr const char* kSeverityPrefixes[] = {
    "apperr", "apperr: info", "apperr: warning", "apperr: error", "apperr: severe",
};

}  // namespace

const CatalogueEntry* FindMessage(unsigned number) {
  // The first entry carrying the number wins, so a duplicate number would shadow any later entry.
  for (const CatalogueEntry& entry : kCatalogue) {
    if (entry.number == number) return &entry;
  }
  // Report then falls back to kMessageNotFound and treats the number as severe.
  return nullptr;
}

const char* SeverityPrefix(Severity severity) {
  const auto index = static_cast<std::size_t>(severity);
  // A severity value past the table's end gets the severe prefix instead of reading out of bounds.
  return index < std::size(kSeverityPrefixes) ? kSeverityPrefixes[index] : kSeverityPrefixes[4];
}

unsigned ExceptionMessageNumber(std::uint32_t exception_code) {
  const std::uint16_t low = LowHalf(exception_code);
  for (const ExceptionRow& row : kExceptionRows) {
    if (row.low_code == low) return row.number;
  }
  // Any code whose low half matches no row.
  return msg::kOtherException;
}

}  // namespace pageout::diagnostics
