// What the POSIX control thread, the stopping of the main thread and the fault guard share. Only
// the POSIX files of this folder include it.
#pragma once

#include "platform/main_thread.h"

namespace pageout::platform {

// RememberMainThread (main_thread.h) also prepares the signal that stops the main thread.

// The signal that stops the main thread; 0 when it could not be prepared.
int MainThreadStopSignal();

// Gives signal its default action and sends it to the calling thread again, where it takes effect
// as soon as the handler that calls this returns.
void EndByDefault(int signal);

}  // namespace pageout::platform
