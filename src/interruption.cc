/*
 * Keeps the state that signals and the run share, under two mutexes and an atomic gate. Raise
 * counts a signal, runs the armed cancel callbacks if the phase lets calls end, and wakes the
 * waiters; BeginStopping then shields the calls that follow from the signals already counted,
 * unless one insisted.
 */
#include "interruption.h"

#include <utility>

namespace ptzctl {

// A failed exchange puts the value found into `expected`, so a second signal finds kSignalled and
// is admitted too. The gate leaves kOpen only once: either this or CloseForExit wins.
bool Interruption::AdmitSignal() {
  int expected = kOpen;
  return gate_.compare_exchange_strong(expected, kSignalled) ||
         expected == kSignalled;
}

bool Interruption::CloseForExit() {
  int expected = kOpen;
  return gate_.compare_exchange_strong(expected, kClosed) ||
         expected == kClosed;
}

void Interruption::Raise(int signal_number, Clock::time_point at) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // While the phase is still kRunning a later signal leaves it alone; BeginStopping takes it into
  // account through insisted().
  if (signals_.Count(signal_number, at) ==
          ptz_common::SignalSeries::Kind::kLater &&
      phase_ == Phase::kStopping) {
    phase_ = Phase::kAbandoned;
  }
  if (CancelsCalls()) {
    // The callbacks run with mutex_ held: one that called back into this object would deadlock. In
    // return, none can run once Disarm has returned.
    for (const auto& [armed, cancel] : cancels_) cancel();
  }
  raised_.notify_all();
}

void Interruption::AwaitSignal() {
  std::unique_lock<std::mutex> lock(mutex_);
  raised_.wait(lock, [this] { return signals_.first() != 0; });
}

int Interruption::signal() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return signals_.first();
}

Phase Interruption::phase() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return phase_;
}

bool Interruption::Wait(std::chrono::nanoseconds duration) {
  // libstdc++ waits on CLOCK_MONOTONIC for steady_clock deadlines, so a
  // change of the wall clock neither stretches nor cuts the wait.
  const auto until = Clock::now() + duration;
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_until returns the predicate's last value, so spurious wake-ups do not end the wait, and a
  // signal counted earlier ends it at once.
  return !raised_.wait_until(lock, until,
                             [this] { return signals_.first() != 0; });
}

void Interruption::BeginStopping() {
  const std::lock_guard<std::mutex> lock(mutex_);
  phase_ = signals_.insisted() ? Phase::kAbandoned : Phase::kStopping;
}

bool Interruption::EndsCalls() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return CancelsCalls();
}

// The caller holds mutex_. One signal makes this true in kRunning, BeginStopping turns it false,
// and a later signal makes it true again.
bool Interruption::CancelsCalls() const {
  switch (phase_) {
    case Phase::kRunning:
      return signals_.first() != 0;
    case Phase::kStopping:
      return false;
    case Phase::kAbandoned:
      return true;
  }
  return true;
}

void Interruption::NoteMotion(unsigned maybe_moving) {
  const std::lock_guard<std::mutex> lock(motion_mutex_);
  maybe_moving_ = maybe_moving;
}

unsigned Interruption::SuspendIfStill(const std::function<void()>& suspend) {
  // Held throughout `suspend`, so NoteMotion blocks until it returns; `suspend` must not call
  // NoteMotion itself.
  const std::lock_guard<std::mutex> lock(motion_mutex_);
  if (maybe_moving_ != 0) return maybe_moving_;
  suspend();
  return 0;
}

int Interruption::Arm(std::function<void()> cancel) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The callback is registered even after it has run here, so a further signal may run it again.
  // Numbers start at 1.
  if (CancelsCalls()) cancel();
  cancels_.emplace(++last_armed_, std::move(cancel));
  return last_armed_;
}

void Interruption::Disarm(int armed) {
  const std::lock_guard<std::mutex> lock(mutex_);
  cancels_.erase(armed);
}

}  // namespace ptzctl
