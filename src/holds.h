#ifndef PTZCTL_HOLDS_H_
#define PTZCTL_HOLDS_H_

#include <array>
#include <chrono>
#include <optional>

#include "axes.h"
#include "constants.h"

namespace ptzctl {

// When each axis's stop falls due. With --hold, the dead-man's hold: a move
// lasts `hold` after its axis's last move call, and the run then stops the
// axis, unless a stop request for it went out first. A program that feeds a
// session and hangs or goes away thus leaves nothing moving for long.
// Without a hold, moves last until they are stopped. With or without one, a
// stop request that failed keeps its axis due: the stop goes out again
// kStopRetryInterval later, until one succeeds or a move request for the
// axis takes its place.
class Holds {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Holds(std::optional<std::chrono::nanoseconds> hold = std::nullopt)
      : hold_(hold) {}

  [[nodiscard]] bool enabled() const { return hold_.has_value(); }

  // A move call for `axis` ended at `at`: its hold starts again.
  void Moved(Axis axis, Clock::time_point at) {
    due_[axis].reset();
    if (hold_) due_[axis] = StopDue{at + *hold_, false};
  }
  // A held move of `axis` lasts until `until` at least.
  void Extend(Axis axis, Clock::time_point until) {
    if (due_[axis] && !due_[axis]->retry && due_[axis]->at < until) {
      due_[axis]->at = until;
    }
  }
  [[nodiscard]] std::chrono::nanoseconds hold() const {
    return hold_.value_or(std::chrono::nanoseconds(0));
  }
  // A stop request for `axis` succeeded: nothing is due any more.
  void Stopped(Axis axis) { due_[axis].reset(); }
  // A stop request for `axis` ended at `at` and failed: it is sent again.
  void StopFailed(Axis axis, Clock::time_point at) {
    due_[axis] = StopDue{at + kStopRetryInterval, true};
  }

  // Whether the stop due for `axis` is one that failed, sent again.
  [[nodiscard]] bool Retrying(Axis axis) const {
    return due_[axis] && due_[axis]->retry;
  }

  // When the next stop falls due, but for the axes of `except`, or nothing
  // while none is.
  [[nodiscard]] std::optional<Clock::time_point> Next(
      AxisSet except = 0) const {
    return NextOf(except, true);
  }
  // When the next hold runs out, leaving out the stops sent again.
  [[nodiscard]] std::optional<Clock::time_point> NextHold() const {
    return NextOf(0, false);
  }
  // The axes whose stop is due by `now`.
  [[nodiscard]] AxisSet Due(Clock::time_point now) const {
    AxisSet due = 0;
    for (const Axis axis : kAxes) {
      if (due_[axis] && due_[axis]->at <= now) due |= AxisBit(axis);
    }
    return due;
  }

 private:
  struct StopDue {
    Clock::time_point at;
    bool retry;  // a stop that failed, not a hold that runs out
  };

  [[nodiscard]] std::optional<Clock::time_point> NextOf(AxisSet except,
                                                        bool retries) const {
    std::optional<Clock::time_point> next;
    for (const Axis axis : kAxes) {
      const std::optional<StopDue>& due = due_[axis];
      if (!due || (except & AxisBit(axis)) != 0 || (due->retry && !retries)) {
        continue;
      }
      if (!next || due->at < *next) next = due->at;
    }
    return next;
  }

  std::optional<std::chrono::nanoseconds> hold_;
  std::array<std::optional<StopDue>, kAxes.size()> due_;
};

}  // namespace ptzctl

#endif  // PTZCTL_HOLDS_H_
