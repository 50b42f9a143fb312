// The console control events on Win32: the handler the console calls on a thread of its own, and
// the main thread's wait for an event that a command's end revealed.
#include <windows.h>

#include "platform/faults.h"
#include "platform/main_thread.h"

namespace pageout::platform {
namespace {

ControlHandler g_control_handler = nullptr;

ControlEvent EventFor(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT: return ControlEvent::kCtrlC;
    case CTRL_BREAK_EVENT: return ControlEvent::kCtrlBreak;
    case CTRL_CLOSE_EVENT: return ControlEvent::kConsoleClosed;
    default: return ControlEvent::kOther;
  }
}

// Set as soon as the console's thread for an event the handler takes has started.
LONG volatile g_control_arrived = 0;

// How long the main thread waits for the console's thread after a command that Ctrl+C ended: the
// console starts the threads for the event in each of its processes in no fixed order.
constexpr DWORD kControlArrivalMilliseconds = 2000;
constexpr DWORD kControlArrivalStep = 10;

// The console calls this on a thread it creates for the event. FALSE passes the event on to the
// next handler in the chain, in the end the default one that ends the process.
BOOL WINAPI OnControlEvent(DWORD type) {
  if (g_control_handler == nullptr) return FALSE;
  if (EventFor(type) != ControlEvent::kOther) InterlockedExchange(&g_control_arrived, 1);
  return g_control_handler(EventFor(type)) ? TRUE : FALSE;
}

}  // namespace

void InstallControlHandler(ControlHandler handler) {
  g_control_handler = handler;
  RememberMainThread();
  SetLastError(0);
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

void HoldForControlEvent(int command_status) {
  if (g_control_handler == nullptr || !OnMainThread()) return;
  // A command that Ctrl+C ended says so in its status; the console's thread for this process may
  // still be on its way, so it gets a short while to arrive.
  if (static_cast<DWORD>(command_status) == STATUS_CONTROL_C_EXIT) {
    for (DWORD waited = 0; waited < kControlArrivalMilliseconds && g_control_arrived == 0;
         waited += kControlArrivalStep) {
      Sleep(kControlArrivalStep);
    }
  }
  if (g_control_arrived == 0) return;
  // The handler suspends this thread and ends the process.
  for (;;) Sleep(INFINITE);
}

}  // namespace pageout::platform
