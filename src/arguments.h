#ifndef PTZCTL_ARGUMENTS_H_
#define PTZCTL_ARGUMENTS_H_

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

}  // namespace ptzctl

#endif  // PTZCTL_ARGUMENTS_H_
