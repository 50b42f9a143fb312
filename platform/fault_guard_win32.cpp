// The fault guard on Win32: the unhandled-exception filter of the guarded thread, with a thread of
// its own for the report of a stack overflow.
#include <windows.h>

#include "platform/faults.h"

namespace pageout::platform {
namespace {

FaultHandler g_fault_handler = nullptr;
DWORD g_guarded_thread = 0;
LONG volatile g_reporting = 0;

// Room the system keeps on the thread's stack for the exception dispatch after a stack overflow.
constexpr ULONG kStackGuarantee = 64 * 1024;
// The stack of the thread that reports a stack overflow.
constexpr SIZE_T kReporterStackSize = 1024 * 1024;

DWORD WINAPI ReportOnOwnStack(LPVOID parameter) {
  g_fault_handler(*static_cast<const FaultContext*>(parameter));
  return 0;
}

// Every exception that no frame handles ends here: access violations, divide faults, illegal
// instructions, breakpoints and RaiseException alike, with the record and register state of the
// faulting instruction. GCC has no frame-based handlers, so on the guarded thread that is every
// exception.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  if (g_fault_handler == nullptr || GetCurrentThreadId() != g_guarded_thread ||
      InterlockedExchange(&g_reporting, 1) != 0) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  FaultContext fault;
  fault.code = pointers->ExceptionRecord->ExceptionCode;
  fault.os_record = pointers->ExceptionRecord;
  fault.os_context = pointers->ContextRecord;
  if (fault.code == EXCEPTION_STACK_OVERFLOW) {
    // The overflowed stack holds little more than the dispatch of this exception: the report and
    // its stack walk run on a thread with a stack of its own while this one waits. The record and
    // the register state stay valid on this thread's stack meanwhile.
    HANDLE reporter = CreateThread(nullptr, kReporterStackSize, ReportOnOwnStack, &fault,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (reporter != nullptr) {
      WaitForSingleObject(reporter, INFINITE);
      CloseHandle(reporter);
      return EXCEPTION_CONTINUE_SEARCH;
    }
  }
  g_fault_handler(fault);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void RunGuarded(void (*body)(void* context), void* context, FaultHandler handler) {
  g_fault_handler = handler;
  g_guarded_thread = GetCurrentThreadId();
  ULONG guarantee = kStackGuarantee;
  SetThreadStackGuarantee(&guarantee);
  // Faults are reported on standard error, never in a dialog box.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(OnUnhandledException);
  body(context);
}

}  // namespace pageout::platform
