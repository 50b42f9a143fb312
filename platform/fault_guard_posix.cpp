// The fault guard on POSIX: the signals of processor faults become the matching Win32 exception
// codes and are handed to the guard's handler on an alternate stack.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

#include "platform/faults.h"
#include "platform/signals_posix.h"
#include "platform/x86_instruction.h"

namespace pageout::platform {
namespace {

FaultHandler g_fault_handler = nullptr;
pthread_t g_guarded_thread;
std::uintptr_t g_stack_low = 0;  // the lowest address the guarded thread's stack may reach

// The kernel keeps a gap of unmapped pages below a growing stack (256 pages by default); a fault
// there, or in the first pages of the stack's own lowest reach, is an overflow rather than a stray
// pointer.
constexpr std::uintptr_t kGuardBelow = std::uintptr_t{1} << 20;
constexpr std::uintptr_t kGuardAbove = std::uintptr_t{64} << 10;

// Big enough for the diagnostic writer and the traceback walk, which run on it after a fault.
constexpr std::size_t kAlternateStackSize = std::size_t{512} << 10;

void FindStackBounds() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* address = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
    g_stack_low = reinterpret_cast<std::uintptr_t>(address);
  }
  pthread_attr_destroy(&attributes);
}

bool InStackGuardArea(std::uintptr_t address) {
  if (g_stack_low == 0) return false;
  const std::uintptr_t from = g_stack_low > kGuardBelow ? g_stack_low - kGuardBelow : 0;
  return address >= from && address < g_stack_low + kGuardAbove;
}

// The address of the faulting instruction in the interrupted context, or 0 when unknown.
std::uintptr_t FaultingInstruction(const void* context) {
  const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(machine->gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<std::uintptr_t>(machine->gregs[REG_EIP]);
#else
  (void)machine;
  return 0;
#endif
}

bool IsPrivilegedInstruction(std::uintptr_t address) {
#if defined(__x86_64__) || defined(__i386__)
  // The instruction was fetched, so its bytes are readable.
  if (address == 0) return false;
#if defined(__x86_64__)
  constexpr bool kLongMode = true;
#else
  constexpr bool kLongMode = false;
#endif
  return IsPrivilegedX86Instruction(reinterpret_cast<const unsigned char*>(address), kLongMode);
#else
  (void)address;
  return false;
#endif
}

std::uint32_t ExceptionCode(const siginfo_t& info, const void* context) {
  namespace code = exception;
  switch (info.si_signo) {
    case SIGSEGV:
      if (InStackGuardArea(reinterpret_cast<std::uintptr_t>(info.si_addr))) {
        return code::kStackOverflow;
      }
      if (info.si_code == SI_KERNEL && IsPrivilegedInstruction(FaultingInstruction(context))) {
        return code::kPrivilegedInstruction;
      }
      return code::kAccessViolation;
    case SIGBUS:
      return info.si_code == BUS_ADRALN ? code::kDatatypeMisalignment : code::kInPageError;
    case SIGTRAP:
      return info.si_code == TRAP_TRACE ? code::kSingleStep : code::kBreakpoint;
    case SIGILL:
      return info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG
                 ? code::kPrivilegedInstruction
                 : code::kIllegalInstruction;
    case SIGFPE:
      switch (info.si_code) {
        case FPE_INTDIV: return code::kIntegerDivideByZero;
        case FPE_INTOVF: return code::kIntegerOverflow;
        case FPE_FLTSUB: return code::kArrayBoundsExceeded;
        case FPE_FLTDIV: return code::kFloatDivideByZero;
        case FPE_FLTRES: return code::kFloatInexactResult;
        case FPE_FLTOVF: return code::kFloatOverflow;
        case FPE_FLTUND: return code::kFloatUnderflow;
        default: return code::kFloatInvalidOperation;  // FPE_FLTINV and codes the kernel adds
      }
    default:
      return code::kAccessViolation;
  }
}

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

// The kernel enters a signal handler with the interrupted code's alignment-check flag still set; a
// fault raised by that flag would strike again in the report, which makes unaligned accesses of its
// own. The handler therefore runs with the flag cleared.
void ClearAlignmentCheck() {
#if defined(__x86_64__)
  __asm__ volatile("pushfq\n\tandq $~0x40000, (%%rsp)\n\tpopfq" : : : "memory", "cc");
#elif defined(__i386__)
  __asm__ volatile("pushfl\n\tandl $~0x40000, (%%esp)\n\tpopfl" : : : "memory", "cc");
#endif
}

void OnFault(int signal, siginfo_t* info, void* context) {
  ClearAlignmentCheck();
  // A fault on another thread, or a second fault while the first is reported, is not the guard's:
  // it gets the default action, which ends the process the platform's way. The signal is blocked
  // while this handler runs, so the one sent here arrives as soon as it returns; a trap, whose
  // instruction would not run again, ends the process as surely as a fault.
  static volatile sig_atomic_t reporting = 0;
  if (g_fault_handler == nullptr || reporting != 0 ||
      !pthread_equal(pthread_self(), g_guarded_thread)) {
    EndByDefault(signal);
    return;
  }
  reporting = 1;
  FaultContext fault;
  fault.code = ExceptionCode(*info, context);
  fault.os_record = info;
  fault.os_context = context;
  g_fault_handler(fault);
  EndByDefault(signal);
}

}  // namespace

void RunGuarded(void (*body)(void* context), void* context, FaultHandler handler) {
  g_fault_handler = handler;
  g_guarded_thread = pthread_self();
  FindStackBounds();

  // A stack overflow leaves no room on the faulting stack, so the handler runs on a stack of its
  // own. It is never freed: the guard lasts as long as the process.
  void* alternate = mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  bool on_alternate = false;
  if (alternate != MAP_FAILED) {
    stack_t stack {};
    stack.ss_sp = alternate;
    stack.ss_size = kAlternateStackSize;
    stack.ss_flags = 0;
    on_alternate = sigaltstack(&stack, nullptr) == 0;
  }

  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | (on_alternate ? SA_ONSTACK : 0);
  sigemptyset(&action.sa_mask);
  // The control signals stay out of the handler while it reports, as they stay out of this thread.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGQUIT);
  sigaddset(&action.sa_mask, SIGHUP);
  for (int signal : kFaultSignals) sigaction(signal, &action, nullptr);

  body(context);
}

}  // namespace pageout::platform
