// The pageout program.
#include <string>
#include <vector>

#include "diagnostics/memory.h"
#include "diagnostics/startup.h"
#include "frontend/pageout.h"
#include "platform/os.h"
#include "services/console.h"

namespace {

// The main routine under start-up: the console channels of the run, then the front end over them.
int RunPageout(pageout::platform::Os& os, pageout::diagnostics::Memory& memory,
               const std::vector<std::string>& arguments) {
  pageout::services::Console console(os, memory, memory);
  return pageout::frontend::Pageout(os, console, arguments);
}

}  // namespace

int main(int argc, char** argv) {
  pageout::diagnostics::StartUp(pageout::platform::System(), pageout::diagnostics::FreeStore(),
                                argc, argv, &RunPageout);
}
