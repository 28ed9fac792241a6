#include "process_setup.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace ptzctl {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool IgnoredAtStart(int signal_number) {
  struct sigaction action {};
  return sigaction(signal_number, nullptr, &action) == 0 &&
         action.sa_handler == SIG_IGN;
}

}  // namespace

Interruption& WatchStopSignals() {
  // Never destroyed: the thread may still take a signal while the process
  // runs its exit handlers.
  static auto* const interruption = new Interruption;
  sigset_t watched;
  sigemptyset(&watched);
  bool any = false;
  for (const int signal_number : kStopSignals) {
    if (IgnoredAtStart(signal_number)) continue;
    sigaddset(&watched, signal_number);
    any = true;
  }
  if (!any) return *interruption;
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  std::thread([watched] {
    for (int signal_number = 0;;) {
      if (sigwait(&watched, &signal_number) == 0) {
        interruption->Raise(signal_number);
      }
    }
  }).detach();
  return *interruption;
}

void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      // open returns the lowest free number, which is `fd` itself.
      if (open("/dev/null", O_RDWR) != fd) return;
    }
  }
}

void EndBySignal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  // Directed at this thread, so that the watching thread cannot take it.
  pthread_kill(pthread_self(), signal_number);
}

}  // namespace ptzctl
