// Stopping the main thread while the control thread handles an event, and ending the process.
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/faults.h"
#include "platform/signals_posix.h"

namespace pageout::platform {
namespace {

// The main thread is stopped by a signal of its own: its handler tells the stopping thread that it
// runs, then waits with every signal blocked for the process to end. A blocking call the main
// thread was in (a read, the wait for a child) is left for good.
pthread_t g_main_thread;
int g_stop_signal = 0;
sem_t g_main_stopped;

void OnStop(int signal, siginfo_t* info, void*) {
  // Only the program's own control thread stops the main thread; the signal from anyone else keeps
  // its default meaning.
  if (info->si_code != SI_TKILL || info->si_pid != getpid()) {
    EndByDefault(signal);
    return;
  }
  sem_post(&g_main_stopped);
  sigset_t all;
  sigfillset(&all);
  for (;;) sigsuspend(&all);
}

void* EndAfterGrace(void* status) {
  for (unsigned left = kStopGraceSeconds; left > 0;) left = sleep(left);
  _exit(static_cast<int>(reinterpret_cast<std::intptr_t>(status)));
}

}  // namespace

void EndByDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  pthread_kill(pthread_self(), signal);
}

void RememberMainThread() {
  g_main_thread = pthread_self();
  if (sem_init(&g_main_stopped, 0, 0) == 0) {
    struct sigaction stop {};
    stop.sa_sigaction = OnStop;
    stop.sa_flags = SA_SIGINFO;
    sigfillset(&stop.sa_mask);
    if (sigaction(SIGRTMIN, &stop, nullptr) == 0) g_stop_signal = SIGRTMIN;
  }
}

bool OnMainThread() { return pthread_equal(pthread_self(), g_main_thread) != 0; }

int MainThreadStopSignal() { return g_stop_signal; }

void StopMainThread(int exit_status) {
  if (g_stop_signal == 0 || OnMainThread()) return;
  if (pthread_kill(g_main_thread, g_stop_signal) != 0) return;
  pthread_t watchdog;
  if (pthread_create(&watchdog, nullptr, EndAfterGrace,
                     reinterpret_cast<void*>(static_cast<std::intptr_t>(exit_status))) == 0) {
    pthread_detach(watchdog);
  }
  // The signal reaches the thread at once, in a blocking call or not; the bound only keeps this
  // thread from waiting for a main thread that has already gone.
  timespec deadline {};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 1;
  while (sem_timedwait(&g_main_stopped, &deadline) == -1 && errno == EINTR) {
  }
}

void EndProcessNow(int status) { _exit(status); }

}  // namespace pageout::platform
