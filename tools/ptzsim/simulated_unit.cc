/*
 * Models the unit without a timer: state_ holds the positions and motions as of settled_at_, and
 * StateAt works out any later moment from the time elapsed. Changing a motion first settles the
 * positions, while Reset replaces them outright. Nothing here locks.
 */
#include "simulated_unit.h"

#include <algorithm>

namespace ptzsim {

namespace {

constexpr SimulatedUnit::State kHome = {
    {SimulatedUnit::AxisState{SimulatedUnit::Motion::kStopped, 0.0},
     SimulatedUnit::AxisState{SimulatedUnit::Motion::kStopped, 0.0},
     SimulatedUnit::AxisState{SimulatedUnit::Motion::kStopped, 0.0}},
    /*focus=*/0,
    /*light=*/false};

}  // namespace

SimulatedUnit::SimulatedUnit(Clock::time_point now)
    : state_(kHome), settled_at_(now) {}

bool SimulatedUnit::Move(Axis axis, int64_t direction, Clock::time_point now) {
  if (direction < 0 || direction > 2) return false;
  // Must come before the motion changes, or the new motion would also be applied to the time
  // already spent under the old one.
  Settle(now);
  // Directions 0, 1 and 2 become -1, 0 and 1, the values of Motion.
  state_.axes[axis].motion = static_cast<Motion>(direction - 1);
  return true;
}

void SimulatedUnit::Focus(int64_t amount) {
  // Clamp in steps that cannot overflow: amount may be any 64-bit value.
  const int64_t room_up = kFocusMax - state_.focus;
  const int64_t room_down = kFocusMin - state_.focus;
  // At focus 900 an amount of 500 is cut to the 100 left.
  state_.focus += std::clamp(amount, room_down, room_up);
}

void SimulatedUnit::Light(bool on) { state_.light = on; }

void SimulatedUnit::Reset(Clock::time_point now) {
  const bool light = state_.light;
  state_ = kHome;
  state_.light = light;
  settled_at_ = now;
}

const char* SimulatedUnit::MotionName(Motion motion) {
  switch (motion) {
    case Motion::kNegative:
      return "nega";
    case Motion::kStopped:
      return "stop";
    case Motion::kPositive:
      return "posi";
  }
  return "?";
}

SimulatedUnit::State SimulatedUnit::StateAt(Clock::time_point now) const {
  State state = state_;
  // A time before settled_at_ counts as no time elapsed, so an axis does not run backwards.
  const double seconds =
      std::chrono::duration<double>(std::max(now, settled_at_) - settled_at_)
          .count();
  for (size_t axis = 0; axis < state.axes.size(); ++axis) {
    state.axes[axis].position =
        PositionAfter(static_cast<Axis>(axis), state.axes[axis], seconds);
  }
  return state;
}

double SimulatedUnit::PositionAfter(Axis axis, const AxisState& from,
                                    double seconds) {
  const AxisLimits& limits = kLimits[axis];
  // Pan at 160 moving positive for 2 seconds would reach 220 and is held at 170; its motion stays
  // on.
  return std::clamp(from.position + static_cast<int>(from.motion) *
                                        limits.rate_per_second * seconds,
                    limits.min, limits.max);
}

void SimulatedUnit::Settle(Clock::time_point now) {
  state_ = StateAt(now);
  settled_at_ = std::max(now, settled_at_);
}

}  // namespace ptzsim
