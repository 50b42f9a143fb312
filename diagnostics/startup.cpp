#include "diagnostics/startup.h"

#include <cstdlib>

#include "diagnostics/control_handler.h"
#include "diagnostics/exit_status.h"
#include "diagnostics/report.h"
#include "platform/fault_context.h"
#include "platform/faults.h"
#include "platform/os.h"

namespace pageout::diagnostics {
namespace {

// What the console control handler and the main guard report with. The platform calls both through
// plain function pointers, on a thread or a signal stack of its own, so this is the one thing
// start-up leaves where they can find it; it is set before either is installed and never changes.
struct Reporting {
  platform::Os* os = nullptr;
  Memory* memory = nullptr;
};
Reporting g_reporting;

bool OnControlEvent(platform::ControlEvent event) {
  return g_reporting.os != nullptr &&
         HandleControlEvent(*g_reporting.os, *g_reporting.memory, event);
}

// The main guard: every processor or platform exception raised on the main thread while the front
// end runs becomes a severe diagnostic (157 to 172, chosen by its code) with a traceback from the
// faulting instruction, and ends the process with the message number as exit status.
void OnFault(const platform::FaultContext& fault) {
  if (g_reporting.os != nullptr) ReportException(*g_reporting.os, *g_reporting.memory, fault);
}

struct MainCall {
  platform::Os* os;
  Memory* memory;
  MainRoutine main;
  const std::vector<std::string>* arguments;
  int status;
};

void CallMain(void* context) {
  MainCall& call = *static_cast<MainCall*>(context);
  call.status = call.main(*call.os, *call.memory, *call.arguments);
}

}  // namespace

std::vector<std::string> PrepareArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return arguments;
}

void StartUp(platform::Os& os, Memory& memory, int argc, const char* const* argv,
             MainRoutine main) {
  g_reporting = {&os, &memory};
  // First, while the process still has one thread: on POSIX the control signals must be blocked
  // before any thread exists, so that only the handler's own thread ever takes them.
  platform::InstallControlHandler(&OnControlEvent);
  const std::vector<std::string> arguments = PrepareArguments(argc, argv);
  platform::MaskFloatingPointExceptions();
  // The console channels need no preparation: the main routine makes them, unconnected, and each
  // connects on its first use.
  MainCall call{&os, &memory, main, &arguments, ToInt(ExitStatus::kNormal)};
  platform::RunGuarded(&CallMain, &call, &OnFault);
  os.Exit(call.status);
  std::abort();  // Exit does not return; this keeps the promise should an Os break its own
}

}  // namespace pageout::diagnostics
