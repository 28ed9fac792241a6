#include "interruption.h"

#include <utility>

namespace ptzctl {

void Interruption::Raise(int signal_number) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (first_signal_ == 0) first_signal_ = signal_number;
  ++count_;
  if (cancel_ && CancelsCalls()) cancel_();
  raised_.notify_all();
}

int Interruption::signal() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return first_signal_;
}

bool Interruption::Wait(std::chrono::nanoseconds duration) {
  // libstdc++ waits on CLOCK_MONOTONIC for steady_clock deadlines, so a
  // change of the wall clock neither stretches nor cuts the wait.
  const auto until = std::chrono::steady_clock::now() + duration;
  std::unique_lock<std::mutex> lock(mutex_);
  return !raised_.wait_until(lock, until, [this] { return count_ > 0; });
}

void Interruption::BeginStopping() {
  const std::lock_guard<std::mutex> lock(mutex_);
  cancel_at_ = 2;
}

bool Interruption::EndsCalls() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return CancelsCalls();
}

void Interruption::Arm(std::function<void()> cancel) {
  const std::lock_guard<std::mutex> lock(mutex_);
  cancel_ = std::move(cancel);
  if (CancelsCalls()) cancel_();
}

void Interruption::Disarm() {
  const std::lock_guard<std::mutex> lock(mutex_);
  cancel_ = nullptr;
}

}  // namespace ptzctl
