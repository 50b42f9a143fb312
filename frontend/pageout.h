// The print front end: the program's main routine.
#pragma once

#include <string>
#include <vector>

namespace pageout::platform {
class Os;
}

namespace pageout::frontend {

// Writes the banner, takes the file name from argument 1 or from the console, chooses the layout,
// runs the converter command and, when its interpreter ended with exit code 0, the viewer command.
// Its normal stop closes the console channels and returns the exit status for start-up to end the
// process with: 0, the interpreter's non-zero exit code, or 127 when no interpreter could be
// started for the converter command. arguments[0] is the program's own name. Console failures end
// the process with their diagnostic instead.
int Pageout(platform::Os& os, const std::vector<std::string>& arguments);

}  // namespace pageout::frontend
