#ifndef PTZSIM_SIMULATED_UNIT_H_
#define PTZSIM_SIMULATED_UNIT_H_

#include <array>
#include <chrono>
#include <cstdint>

namespace ptzsim {

// A pan/tilt/zoom unit as the driver would move it: each axis moves at a
// fixed rate while its motion is on and stops at its limits.
class SimulatedUnit {
 public:
  using Clock = std::chrono::steady_clock;

  enum Axis { kPan, kTilt, kZoom };
  static constexpr std::array<const char*, 3> kAxisNames = {"pan", "tilt",
                                                            "zoom"};
  enum class Motion { kNegative = -1, kStopped = 0, kPositive = 1 };
  // "nega", "stop" or "posi", as the directions are named.
  static const char* MotionName(Motion motion);

  struct AxisLimits {
    double min;
    double max;
    double rate_per_second;
  };
  // Degrees for pan and tilt, percent of the zoom range for zoom.
  static constexpr std::array<AxisLimits, 3> kLimits = {
      AxisLimits{-170.0, 170.0, 30.0}, AxisLimits{-90.0, 90.0, 20.0},
      AxisLimits{0.0, 100.0, 25.0}};
  static constexpr int64_t kFocusMin = 0;
  static constexpr int64_t kFocusMax = 1000;

  struct AxisState {
    Motion motion;
    double position;
  };
  struct State {
    std::array<AxisState, 3> axes;
    int64_t focus;
    bool light;
  };

  explicit SimulatedUnit(Clock::time_point now);

  // Starts or stops the axis. `direction` is the request's Direction number:
  // 0 negative, 1 stop, 2 positive. Returns false, and changes nothing, for
  // any other value.
  bool Move(Axis axis, int64_t direction, Clock::time_point now);
  // Moves the focus by `amount` steps, within its range.
  void Focus(int64_t amount);
  void Light(bool on);
  // Stops every axis and returns the axes and the focus to their home
  // positions; the light stays as it is.
  void Reset(Clock::time_point now);

  [[nodiscard]] State StateAt(Clock::time_point now) const;
  // Where `axis` is `seconds` after it was at `from`, with its motion.
  static double PositionAfter(Axis axis, const AxisState& from, double seconds);

 private:
  // Fixes the positions at `now`, so that motion can change from here on.
  void Settle(Clock::time_point now);

  State state_;
  Clock::time_point settled_at_;
};

}  // namespace ptzsim

#endif  // PTZSIM_SIMULATED_UNIT_H_
