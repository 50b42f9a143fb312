#include "diagnostics/control_handler.h"

#include <cstdlib>

#include "diagnostics/catalogue.h"
#include "diagnostics/exit_status.h"
#include "diagnostics/report.h"
#include "platform/os.h"

namespace pageout::diagnostics {
namespace {

constexpr ControlAction kCtrlC = {"control-C", ToInt(ExitStatus::kControlC)};
constexpr ControlAction kCtrlBreak = {"control-BREAK", ToInt(ExitStatus::kControlBreak)};
constexpr ControlAction kConsoleClosed = {"window-CLOSE", ToInt(ExitStatus::kConsoleClosed)};

}  // namespace

const ControlAction* FindControlAction(platform::ControlEvent event) {
  switch (event) {
    case platform::ControlEvent::kCtrlC: return &kCtrlC;
    case platform::ControlEvent::kCtrlBreak: return &kCtrlBreak;
    case platform::ControlEvent::kConsoleClosed: return &kConsoleClosed;
    case platform::ControlEvent::kOther: break;
  }
  return nullptr;
}

bool HandleControlEvent(platform::Os& os, Memory& memory, platform::ControlEvent event) {
  const ControlAction* action = FindControlAction(event);
  if (action == nullptr) return false;
  // The main thread runs on while this thread handles the event. Left alone, it could start the
  // viewer command once a command ended by the same Ctrl+C returns, or use the program's objects
  // while the ordinary process exit destroys them. So it is stopped first, and the process ends
  // at once after the report: nothing is buffered that an exit would have to flush. The console
  // channels are left as they are for the same reason; closing them writes nothing.
  os.StopMainThread(action->exit_status);
  ReportDiagnostic(os, memory, msg::kControlEvent, action->event_name);
  os.EndProcessNow(action->exit_status);
  std::abort();  // EndProcessNow does not return; this keeps the promise should an Os break its own
}

}  // namespace pageout::diagnostics
