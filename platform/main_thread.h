// The main thread as the control side of the platform knows it: the thread that installed the
// console control handler. Only the files of this folder include it.
#pragma once

namespace pageout::platform {

// Makes the calling thread the main thread, the one StopMainThread stops. Called once, by
// InstallControlHandler.
void RememberMainThread();

// Whether the calling thread is the main thread.
bool OnMainThread();

// What Os::StopMainThread and Os::EndProcessNow do (os.h).
void StopMainThread(int exit_status);
[[noreturn]] void EndProcessNow(int status);

}  // namespace pageout::platform
