#ifndef PTZCTL_INTERRUPTION_H_
#define PTZCTL_INTERRUPTION_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "common/signal_series.h"

namespace ptzctl {

// Where a run stands towards the signals that end it.
enum class Phase {
  kRunning,    // carrying out the options
  kStopping,   // a signal ended the options; the stops are going out
  kAbandoned,  // a later signal gave up the stops that were left
};

// The signals that end a run, as the run sees them. The first signal of an
// interruption ends the options, a wait and the call in flight, and the
// others of the same interruption change nothing (see SignalSeries). Only a
// later signal gives up the stops that are left (a person pressing Ctrl-C
// again because a stop hangs). Thread-safe: a signal thread raises, the main
// thread waits and calls.
class Interruption {
 public:
  using Clock = ptz_common::SignalSeries::Clock;

  Interruption() = default;
  virtual ~Interruption() = default;
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // Called by a signal handler before it passes its signal on to Raise():
  // false when the run has already ended without a signal (CloseForExit):
  // the process is ending with its status, and the signal comes too late to
  // change anything. Lock-free.
  bool AdmitSignal();
  // Called by the run when it has nothing left to do: true when no signal
  // was admitted, and from now on none is. False when one was: it is raised
  // soon if it has not been yet, and the run must end as interrupted.
  bool CloseForExit();

  // Counts a signal that arrived at `at`. The first one's number is the
  // run's answer.
  void Raise(int signal_number, Clock::time_point at = Clock::now());
  // Returns once a signal has been raised.
  void AwaitSignal();

  // The number of the first signal, or 0 while there was none.
  [[nodiscard]] int signal() const;
  [[nodiscard]] Phase phase() const;

  // Sleeps for `duration` on the monotonic clock. Returns false when a signal
  // ended the wait early, or had already arrived.
  virtual bool Wait(std::chrono::nanoseconds duration);

  // The options are over: from here on only a later signal cancels calls,
  // so that the stops go out.
  void BeginStopping();

  // Whether a call started now would be cancelled at once.
  [[nodiscard]] bool EndsCalls() const;

  // The axes that may be moving, before the request that changes them goes
  // out.
  void NoteMotion(unsigned maybe_moving);
  // SIGTSTP: runs `suspend`, which suspends the process until it is
  // continued, but only while nothing may be moving: a suspended run could
  // stop nothing, neither when a hold runs out nor when a signal comes.
  // Returns the axes that kept it from suspending (an AxisSet), 0 after
  // `suspend`. No request that may move an axis goes out meanwhile.
  unsigned SuspendIfStill(const std::function<void()>& suspend);

  // Runs `cancel` when a signal arrives that ends calls (at once if one
  // already has), until Disarm() with what Arm returned. Several calls may
  // be in flight at once.
  int Arm(std::function<void()> cancel);
  void Disarm(int armed);

 private:
  enum Gate : int { kOpen, kSignalled, kClosed };

  [[nodiscard]] bool CancelsCalls() const;

  std::atomic<int> gate_{kOpen};
  static_assert(std::atomic<int>::is_always_lock_free,
                "AdmitSignal runs in a signal handler");

  mutable std::mutex mutex_;
  std::condition_variable raised_;
  Phase phase_ = Phase::kRunning;
  ptz_common::SignalSeries signals_;
  std::map<int, std::function<void()>> cancels_;
  int last_armed_ = 0;

  std::mutex motion_mutex_;  // held while the process suspends
  unsigned maybe_moving_ = 0;
};

// Cancels the call of one client operation on a signal, for the lifetime of
// the guard. `interruption` may be null: nothing then cancels.
class ArmedCall {
 public:
  ArmedCall(Interruption* interruption, std::function<void()> cancel)
      : interruption_(interruption),
        armed_(interruption_ ? interruption_->Arm(std::move(cancel)) : 0) {}
  ~ArmedCall() {
    if (interruption_) interruption_->Disarm(armed_);
  }
  ArmedCall(const ArmedCall&) = delete;
  ArmedCall& operator=(const ArmedCall&) = delete;

 private:
  Interruption* interruption_;
  int armed_;
};

}  // namespace ptzctl

#endif  // PTZCTL_INTERRUPTION_H_
