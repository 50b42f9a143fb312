// The main thread as the control side of the platform knows it: the thread that installed the
// console control handler. Only the files of this folder include it.
#pragma once

namespace pageout::platform {

// Makes the calling thread the main thread, the one StopMainThread stops. Called once, by
// InstallControlHandler.
void RememberMainThread();

// Whether the calling thread is the main thread.
bool OnMainThread();

}  // namespace pageout::platform
