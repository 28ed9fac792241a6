#ifndef PTZCTL_AXES_H_
#define PTZCTL_AXES_H_

#include <array>
#include <functional>
#include <utility>

#include "zor_ptz_driver_entry.pb.h"

namespace ptzctl {

// The axes that move until they are stopped, in the order stops go out.
enum Axis : unsigned { kPan, kTilt, kZoom };
inline constexpr std::array<Axis, 3> kAxes = {kPan, kTilt, kZoom};
inline constexpr std::array<const char*, kAxes.size()> kAxisNames = {
    "pan", "tilt", "zoom"};
// The driver's move method of each axis.
inline constexpr std::array<const char*, kAxes.size()> kMoveMethodNames = {
    "zmcPan", "zmcTilt", "zmcZoom"};

// "posi", "nega" or "stop".
const char* DirectionName(zmcentry::Direction direction);

// A set of axes, one bit per axis.
using AxisSet = unsigned;
constexpr AxisSet AxisBit(Axis axis) { return 1U << axis; }
inline constexpr AxisSet kAllAxes =
    AxisBit(kPan) | AxisBit(kTilt) | AxisBit(kZoom);

// The axes that a run may have left moving. An axis may be moving from a
// move request for it (whatever the outcome: the driver may have started the
// move) until a stop request for it has succeeded; a stop that failed, was
// cancelled or is still in flight leaves it possibly moving. Each change is
// passed to `on_change` before the request that causes it goes out.
class AxesInMotion {
 public:
  explicit AxesInMotion(std::function<void(AxisSet)> on_change = nullptr)
      : on_change_(std::move(on_change)) {}

  // A request for `axis`, a move or a stop, is about to go out.
  void Requesting(Axis axis) { Set(maybe_moving_ | AxisBit(axis)); }
  // A stop request for `axis` has succeeded.
  void Stopped(Axis axis) { Set(maybe_moving_ & ~AxisBit(axis)); }

  [[nodiscard]] AxisSet maybe_moving() const { return maybe_moving_; }
  [[nodiscard]] bool MaybeMoving(Axis axis) const {
    return (maybe_moving_ & AxisBit(axis)) != 0;
  }

 private:
  void Set(AxisSet axes) {
    if (axes == maybe_moving_) return;
    maybe_moving_ = axes;
    if (on_change_) on_change_(axes);
  }

  std::function<void(AxisSet)> on_change_;
  AxisSet maybe_moving_ = 0;
};

}  // namespace ptzctl

#endif  // PTZCTL_AXES_H_
