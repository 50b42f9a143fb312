// Start-up: everything that runs once before the front end, writing nothing.
#pragma once

#include <string>
#include <vector>

#include "diagnostics/memory.h"

namespace pageout::platform {
class Os;
}

namespace pageout::diagnostics {

// A program's main routine: given the Os, the memory of its buffers and the argument vector
// (argument 0 the program's own name, argument 1 the first word after it), it returns the exit
// status of its normal stop.
using MainRoutine = int (*)(platform::Os& os, Memory& memory,
                            const std::vector<std::string>& arguments);

// The argument vector as the platform split the command line.
std::vector<std::string> PrepareArguments(int argc, const char* const* argv);

// The start-up of a program, once per process and on its main thread before any other thread
// exists, in this order: clears the platform's last-error code and installs the console control
// handler; prepares the arguments; masks the floating-point exceptions; then calls main under the
// main guard, and ends the process with the exit status that main returns from its normal stop.
// (A diagnostic, a fault or a control event ends the process inside main.) The control handler
// and the main guard report on os, composing their texts in memory.
[[noreturn]] void StartUp(platform::Os& os, Memory& memory, int argc, const char* const* argv,
                          MainRoutine main);

}  // namespace pageout::diagnostics
