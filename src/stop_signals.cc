#include "stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <system_error>
#include <thread>

namespace ptzctl {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler passes to the watching thread: one atomic pipe write.
struct Arrival {
  int32_t signal_number;
  int64_t monotonic_ns;  // CLOCK_MONOTONIC, steady_clock's clock
};

Interruption* interruption = nullptr;
// The write end of the pipe that carries each Arrival from its handler to the
// watching thread.
int signal_pipe = -1;

extern "C" void ForwardSignal(int signal_number) {
  const int saved_errno = errno;
  // Too late: the run is over, and the process is ending with its status.
  if (!interruption->AdmitSignal()) {
    errno = saved_errno;
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const Arrival arrival{signal_number,
                        now.tv_sec * int64_t{1'000'000'000} + now.tv_nsec};
  // A full pipe already holds thousands of signals: one more changes nothing.
  (void)!write(signal_pipe, &arrival, sizeof arrival);
  errno = saved_errno;
}

bool IgnoredAtStart(int signal_number) {
  struct sigaction action {};
  return sigaction(signal_number, nullptr, &action) == 0 &&
         action.sa_handler == SIG_IGN;
}

// Starts the thread that reads each Arrival from `read_end` and raises it;
// it takes `stop_signals`, which every other thread keeps blocked.
void WatchFrom(int read_end, sigset_t stop_signals) {
  std::thread([read_end, stop_signals] {
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    Arrival arrival{};
    for (;;) {
      const ssize_t n = read(read_end, &arrival, sizeof arrival);
      if (n == sizeof arrival) {
        interruption->Raise(
            arrival.signal_number,
            Interruption::Clock::time_point(
                std::chrono::nanoseconds(arrival.monotonic_ns)));
      } else if (n == 0 || (n < 0 && errno != EINTR)) {
        return;
      }
    }
  }).detach();
}

}  // namespace

Interruption& WatchStopSignals() {
  // Never destroyed: the thread may still take a signal while the process
  // runs its exit handlers.
  interruption = new Interruption;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return *interruption;
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  signal_pipe = fds[1];
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int signal_number : kStopSignals) {
    sigaddset(&stop_signals, signal_number);
  }
  // Only the watching thread takes them, one handler at a time, so that they
  // reach the pipe in the order the kernel delivered them: the first of two
  // signals sent back to back is the one the run ends by. This thread, and
  // every thread it starts from here on (gRPC's), keeps them blocked.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  struct sigaction forward {};
  forward.sa_handler = ForwardSignal;
  forward.sa_mask = stop_signals;
  forward.sa_flags = SA_RESTART;
  sigset_t forwarded;
  sigemptyset(&forwarded);
  for (const int signal_number : kStopSignals) {
    if (!IgnoredAtStart(signal_number)) {
      sigaction(signal_number, &forward, nullptr);
      sigaddset(&forwarded, signal_number);
    }
  }
  try {
    WatchFrom(fds[0], stop_signals);
  } catch (const std::system_error&) {
    // Nobody would act on a signal: let it end the process instead (the
    // guardian then stops what moves).
    for (const int signal_number : kStopSignals) {
      if (sigismember(&forwarded, signal_number) == 1) {
        signal(signal_number, SIG_DFL);
      }
    }
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  }
  return *interruption;
}

void EndBySignal(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Blocked in a handler until it returns, and in every thread but the
  // watching one throughout.
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
}

}  // namespace ptzctl
