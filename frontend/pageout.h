// The print front end: the program's main routine.
#pragma once

#include <string>
#include <vector>

namespace pageout::platform {
class Os;
}

namespace pageout::services {
class Console;
}

namespace pageout::frontend {

// Writes the banner, takes the file name from argument 1 or from the console, chooses the layout,
// runs the converter command and, when its interpreter ended with exit code 0, the viewer command.
// Its normal stop returns the exit status for start-up to end the process with: 0, the
// interpreter's non-zero exit code, or 127 when no interpreter could be started for the converter
// command. arguments[0] is the program's own name. The records go through console; os is handed
// on to the existence test and the command execution. Console failures end the process with their
// diagnostic instead.
int Pageout(platform::Os& os, services::Console& console,
            const std::vector<std::string>& arguments);

}  // namespace pageout::frontend
