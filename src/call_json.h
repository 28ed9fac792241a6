#ifndef PTZCTL_CALL_JSON_H_
#define PTZCTL_CALL_JSON_H_

#include <chrono>
#include <optional>
#include <string>

#include "axes.h"
#include "remarks.h"
#include "zor_ptz_driver_entry.pb.h"

namespace ptzctl {

// Why a request went out: asked for by an option, a line or a key, or a
// stop that the run sends of its own accord.
enum class StopReason {
  kAsked,
  kHold,        // the axis's hold ran out
  kRetry,       // a stop that failed, sent again
  kEndOfInput,  // a session's or the keys' input ended
  kSignal,      // a signal ended the run
};
// "hold", "retry", "end_of_input" or "signal"; nullptr for kAsked.
const char* StopReasonName(StopReason reason);

// One request of a run: the method, its value as sent (a direction's
// number, 1 or 0 for the light, 1 for the reset) and the value's name,
// which is the direction's for a move.
struct CallRequest {
  const char* method;
  int value;
  const char* value_name;
  bool move = false;  // of pan, tilt or zoom
  StopReason reason = StopReason::kAsked;
};

// --json's objects, one line each, with the field names of ptzsim's JSON
// log where they mean the same: "method", "value", "code", "message" and
// "state" (null when the call failed), then "seconds" the call took; for a
// move, its "direction" in words; for a stop that the run sent of its own
// accord, its "reason", and otherwise, within a session, the "line" it came
// from.
std::string CallJson(const CallRequest& request, std::optional<bool> state,
                     int code, const std::string& message,
                     std::chrono::nanoseconds took, int line);
// -W's wait, when the driver did not accept a connection in time.
std::string DriverWaitJson(const std::string& message,
                           std::chrono::nanoseconds limit, int line);

// A -W of a session's line, and how it ended.
struct LineDriverWait {
  std::chrono::nanoseconds limit{0};
  std::chrono::nanoseconds took{0};
  DriverWait outcome = DriverWait::kConnected;
};
// How a session's line ended: its status (0 when each of its calls
// succeeded or it made none, 2 when one failed, 1 when it was rejected),
// why it was rejected, and its -W.
struct LineEnd {
  int number = 0;
  int status = 0;
  std::string error;  // "" unless the line was rejected
  std::optional<LineDriverWait> driver_wait;
};
// A session's answer to a line, after the objects of its calls:
// {"line": N, "status": S}, with "error" for a rejected line and
// "driver_wait" for a line with -W.
std::string LineEndJson(const LineEnd& end);

// The last object of a run: {"maybe_moving": [the axes' names]}.
std::string MaybeMovingJson(AxisSet axes);

}  // namespace ptzctl

#endif  // PTZCTL_CALL_JSON_H_
