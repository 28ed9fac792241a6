#ifndef PTZCTL_ARGUMENTS_H_
#define PTZCTL_ARGUMENTS_H_

#include <chrono>
#include <optional>

#include "zor_ptz_driver_entry.pb.h"

namespace ptzctl {

// The direction of a pan, tilt or zoom argument: a number of 1 or more moves
// in the positive direction, -1 or less in the negative one, anything in
// between (and text that starts with no number, and NaN) stops. Text after
// the number is ignored.
zmcentry::Direction DirectionFromArgument(const char* argument);

// The light flag of a -l argument: on exactly when the integer at its start
// (base 10, clamped to the 64-bit range) is greater than 0.
bool LightFromArgument(const char* argument);

// The longest wait that -w accepts: one day.
inline constexpr std::chrono::seconds kMaxWait = std::chrono::hours(24);

// The duration of a -w argument: a decimal number of seconds with an
// optional fraction ("2", "0.25", ".5"), from 0 to kMaxWait, read exactly to
// the nanosecond. Nothing for anything else: no sign, exponent, hex, space,
// "inf" or "nan", and no text after the number.
std::optional<std::chrono::nanoseconds> WaitFromArgument(const char* argument);

}  // namespace ptzctl

#endif  // PTZCTL_ARGUMENTS_H_
