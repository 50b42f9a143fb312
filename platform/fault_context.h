// A fault (processor or platform exception) as the main guard caught it, handed to the diagnostic
// that reports it and to the traceback walk that starts at the faulting instruction.
#pragma once

#include <cstdint>

namespace pageout::platform {

// The Win32 exception codes the program names: the main guard's diagnostics tell them by their low
// 16 bits, and on POSIX the fault guard gives each signal the code of the matching exception.
namespace exception {
constexpr std::uint32_t kDatatypeMisalignment = 0x80000002;
constexpr std::uint32_t kBreakpoint = 0x80000003;
constexpr std::uint32_t kSingleStep = 0x80000004;
constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kInPageError = 0xC0000006;
constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
constexpr std::uint32_t kNoncontinuable = 0xC0000025;
constexpr std::uint32_t kInvalidDisposition = 0xC0000026;
constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
constexpr std::uint32_t kFloatDenormalOperand = 0xC000008D;
constexpr std::uint32_t kFloatDivideByZero = 0xC000008E;
constexpr std::uint32_t kFloatInexactResult = 0xC000008F;
constexpr std::uint32_t kFloatInvalidOperation = 0xC0000090;
constexpr std::uint32_t kFloatOverflow = 0xC0000091;
constexpr std::uint32_t kFloatStackCheck = 0xC0000092;
constexpr std::uint32_t kFloatUnderflow = 0xC0000093;
constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr std::uint32_t kIntegerOverflow = 0xC0000095;
constexpr std::uint32_t kPrivilegedInstruction = 0xC0000096;
constexpr std::uint32_t kStackOverflow = 0xC00000FD;

constexpr std::uint16_t LowHalf(std::uint32_t code) {
  return static_cast<std::uint16_t>(code & 0xFFFFu);
}
}  // namespace exception

struct FaultContext {
  std::uint32_t code = 0;             // the Win32 exception code (POSIX: the matching code)
  const void* os_record = nullptr;    // EXCEPTION_RECORD* on Win32, siginfo_t* on POSIX
  const void* os_context = nullptr;   // CONTEXT* on Win32, ucontext_t* on POSIX
};

}  // namespace pageout::platform
