#include "stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include "axes.h"
#include "remarks.h"

namespace ptzctl {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Taken by the watching thread alone as well: SIGTSTP, which suspends the
// run only while nothing moves, and SIGQUIT, which is a stop signal under
// --keys (InterruptOnQuit) and keeps its default otherwise.
constexpr int kAlsoWatched[] = {SIGTSTP, SIGQUIT};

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
  if (signal_number != SIGTSTP && !interruption->AdmitSignal()) {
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

// What the watching thread takes, once it has started.
sigset_t watched_signals;

bool IgnoredAtStart(int signal_number) {
  struct sigaction action {};
  return sigaction(signal_number, nullptr, &action) == 0 &&
         action.sa_handler == SIG_IGN;
}

// Passes `signal_number` on to the watching thread, unless it was ignored
// when the program started (nohup, a background job). True if it does.
bool Forward(int signal_number, const sigset_t& watched) {
  if (IgnoredAtStart(signal_number)) return false;
  struct sigaction forward {};
  forward.sa_handler = ForwardSignal;
  forward.sa_mask = watched;
  forward.sa_flags = SA_RESTART;
  return sigaction(signal_number, &forward, nullptr) == 0;
}

// Suspends the process as SIGTSTP's default action would, and returns once
// it is continued. Called by the watching thread, which takes SIGTSTP.
void SuspendAsAsked() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction forward {};
  sigaction(SIGTSTP, &default_action, &forward);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &forward, nullptr);
}

// A SIGTSTP while an axis may be moving: a person at the terminal learns
// why nothing happened.
void RefuseSuspension(AxisSet maybe_moving) {
  if (isatty(STDERR_FILENO) != 1) return;
  const std::string remark = SuspensionRefusedRemark(maybe_moving);
  (void)!write(STDERR_FILENO, remark.data(), remark.size());
}

// Starts the thread that reads each Arrival from `read_end` and raises it;
// it takes `watched`, which every other thread keeps blocked.
void WatchFrom(int read_end, sigset_t watched) {
  std::thread([read_end, watched] {
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
    Arrival arrival{};
    for (;;) {
      const ssize_t n = read(read_end, &arrival, sizeof arrival);
      if (n == sizeof arrival && arrival.signal_number == SIGTSTP) {
        const AxisSet moving = interruption->SuspendIfStill(SuspendAsAsked);
        if (moving != 0) RefuseSuspension(moving);
      } else if (n == sizeof arrival) {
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
  sigset_t watched;
  sigemptyset(&watched);
  for (const int signal_number : kStopSignals) {
    sigaddset(&watched, signal_number);
  }
  for (const int signal_number : kAlsoWatched) {
    sigaddset(&watched, signal_number);
  }
  // Only the watching thread takes them, one handler at a time, so that they
  // reach the pipe in the order the kernel delivered them: the first of two
  // signals sent back to back is the one the run ends by. This thread, and
  // every thread it starts from here on (gRPC's), keeps them blocked.
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  sigset_t forwarded;
  sigemptyset(&forwarded);
  for (const int signal_number : kStopSignals) {
    if (Forward(signal_number, watched)) sigaddset(&forwarded, signal_number);
  }
  if (Forward(SIGTSTP, watched)) sigaddset(&forwarded, SIGTSTP);
  try {
    WatchFrom(fds[0], watched);
    watched_signals = watched;
  } catch (const std::system_error&) {
    // Nobody would act on a signal: let it have its default instead (the
    // guardian then stops what moves).
    for (const int signal_number : kStopSignals) {
      if (sigismember(&forwarded, signal_number) == 1) {
        signal(signal_number, SIG_DFL);
      }
    }
    if (sigismember(&forwarded, SIGTSTP) == 1) signal(SIGTSTP, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
  }
  return *interruption;
}

void InterruptOnQuit() {
  if (sigismember(&watched_signals, SIGQUIT) != 1) return;
  Forward(SIGQUIT, watched_signals);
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
