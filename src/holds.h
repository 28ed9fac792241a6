#ifndef PTZCTL_HOLDS_H_
#define PTZCTL_HOLDS_H_

#include <array>
#include <chrono>
#include <optional>

#include "axes.h"

namespace ptzctl {

// The dead-man's hold of --hold: a move lasts `hold` after its axis's last
// move call, and the run then stops the axis, unless a stop request for it
// went out first. A program that feeds a session and hangs or goes away
// thus leaves nothing moving for long. Without a hold, moves last until they
// are stopped.
class Holds {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Holds(std::optional<std::chrono::nanoseconds> hold = std::nullopt)
      : hold_(hold) {}

  [[nodiscard]] bool enabled() const { return hold_.has_value(); }

  // A move call for `axis` ended at `at`: its hold starts again.
  void Moved(Axis axis, Clock::time_point at) {
    if (hold_) ends_[axis] = at + *hold_;
  }
  // A held move of `axis` lasts until `until` at least.
  void Extend(Axis axis, Clock::time_point until) {
    if (ends_[axis] && *ends_[axis] < until) ends_[axis] = until;
  }
  [[nodiscard]] std::chrono::nanoseconds hold() const {
    return hold_.value_or(std::chrono::nanoseconds(0));
  }
  // A stop request for `axis` went out: nothing is held any more.
  void Stopped(Axis axis) { ends_[axis].reset(); }

  // When the first hold runs out, or nothing while none is held.
  [[nodiscard]] std::optional<Clock::time_point> Next() const {
    std::optional<Clock::time_point> next;
    for (const auto& end : ends_) {
      if (end && (!next || *end < *next)) next = end;
    }
    return next;
  }
  // The axes whose hold has run out by `now`.
  [[nodiscard]] AxisSet Due(Clock::time_point now) const {
    AxisSet due = 0;
    for (const Axis axis : kAxes) {
      if (ends_[axis] && *ends_[axis] <= now) due |= AxisBit(axis);
    }
    return due;
  }

 private:
  std::optional<std::chrono::nanoseconds> hold_;
  std::array<std::optional<Clock::time_point>, 3> ends_;
};

}  // namespace ptzctl

#endif  // PTZCTL_HOLDS_H_
