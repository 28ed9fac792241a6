#include "stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace ptzctl {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the pipe that carries each signal's number from its
// handler to the watching thread.
int signal_pipe = -1;

extern "C" void ForwardSignal(int signal_number) {
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  // A full pipe already holds enough signals to act on.
  (void)!write(signal_pipe, &byte, 1);
  errno = saved_errno;
}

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
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return *interruption;
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  signal_pipe = fds[1];
  struct sigaction forward {};
  forward.sa_handler = ForwardSignal;
  sigemptyset(&forward.sa_mask);
  forward.sa_flags = SA_RESTART;
  for (const int signal_number : kStopSignals) {
    if (!IgnoredAtStart(signal_number)) {
      sigaction(signal_number, &forward, nullptr);
    }
  }
  std::thread([read_end = fds[0]] {
    unsigned char byte = 0;
    for (;;) {
      const ssize_t n = read(read_end, &byte, 1);
      if (n == 1) {
        interruption->Raise(byte);
      } else if (n == 0 || errno != EINTR) {
        return;
      }
    }
  }).detach();
  return *interruption;
}

void EndBySignal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace ptzctl
