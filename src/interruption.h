#ifndef PTZCTL_INTERRUPTION_H_
#define PTZCTL_INTERRUPTION_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace ptzctl {

// The signals that end a run, as the run sees them. The first one ends the
// options: a wait returns early and the call in flight is cancelled. The run
// then sends its stops, which only a second signal cancels. Thread-safe: a
// signal thread raises, the main thread waits and calls.
class Interruption {
 public:
  // Counts a signal; the first one's number is the run's answer.
  void Raise(int signal_number);

  // The number of the first signal, or 0 while there was none.
  [[nodiscard]] int signal() const;

  // Sleeps for `duration` on the monotonic clock. Returns false when a signal
  // ended the wait early.
  bool Wait(std::chrono::nanoseconds duration);

  // From here on only a second signal cancels calls: the stops that follow
  // the first must go out.
  void BeginStopping();

  // Whether a call started now would be cancelled at once.
  [[nodiscard]] bool EndsCalls() const;

  // Runs `cancel` when a signal arrives that ends calls (at once if one
  // already has), until Disarm(). One call is in flight at a time.
  void Arm(std::function<void()> cancel);
  void Disarm();

 private:
  [[nodiscard]] bool CancelsCalls() const { return count_ >= cancel_at_; }

  mutable std::mutex mutex_;
  std::condition_variable raised_;
  int first_signal_ = 0;
  int count_ = 0;
  int cancel_at_ = 1;  // the count of signals that cancels a call
  std::function<void()> cancel_;
};

// Cancels the call of one client operation on a signal, for the lifetime of
// the guard. `interruption` may be null: nothing then cancels.
class ArmedCall {
 public:
  ArmedCall(Interruption* interruption, std::function<void()> cancel)
      : interruption_(interruption) {
    if (interruption_) interruption_->Arm(std::move(cancel));
  }
  ~ArmedCall() {
    if (interruption_) interruption_->Disarm();
  }
  ArmedCall(const ArmedCall&) = delete;
  ArmedCall& operator=(const ArmedCall&) = delete;

 private:
  Interruption* interruption_;
};

}  // namespace ptzctl

#endif  // PTZCTL_INTERRUPTION_H_
