// Stopping the main thread while the console's thread handles an event, and ending the process.
#include <windows.h>

#include "platform/faults.h"
#include "platform/main_thread.h"

namespace pageout::platform {
namespace {

DWORD g_main_thread_id = 0;
HANDLE g_main_thread = nullptr;

DWORD WINAPI EndAfterGrace(LPVOID status) {
  Sleep(kStopGraceSeconds * 1000u);
  ExitProcess(static_cast<UINT>(reinterpret_cast<INT_PTR>(status)));
}

}  // namespace

void RememberMainThread() {
  g_main_thread_id = GetCurrentThreadId();
  g_main_thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, g_main_thread_id);
}

bool OnMainThread() { return GetCurrentThreadId() == g_main_thread_id; }

void StopMainThread(int exit_status) {
  if (g_main_thread == nullptr || OnMainThread()) return;
  if (SuspendThread(g_main_thread) == static_cast<DWORD>(-1)) return;
  // SuspendThread only asks; reading the thread's registers waits until it has stopped.
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(g_main_thread, &context);
  // The bound is kept by a thread of its own, since it is this thread that may hang in the report.
  HANDLE watchdog = CreateThread(nullptr, 64 * 1024, EndAfterGrace,
                                 reinterpret_cast<LPVOID>(static_cast<INT_PTR>(exit_status)),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (watchdog != nullptr) CloseHandle(watchdog);
}

void EndProcessNow(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace pageout::platform
