#ifndef PTZCTL_CALL_JSON_H_
#define PTZCTL_CALL_JSON_H_

#include <chrono>
#include <optional>
#include <string>

#include "axes.h"
#include "zor_ptz_driver_entry.pb.h"

namespace ptzctl {

// One request of a run: the method, its value as sent (a direction's
// number, 1 or 0 for the light, 1 for the reset) and the value's name.
struct CallRequest {
  const char* method;
  int value;
  const char* value_name;
};

// --json's objects, one line each, with the field names of ptzsim's JSON
// log where they mean the same: "method", "value", "code", "message" and
// "state" (null when the call failed), then "seconds" the call took and,
// within a session, the "line" it came from.
std::string CallJson(const CallRequest& request, std::optional<bool> state,
                     int code, const std::string& message,
                     std::chrono::nanoseconds took, int line);
// -W's wait, when the driver did not accept a connection in time.
std::string DriverWaitJson(const std::string& message,
                           std::chrono::nanoseconds limit, int line);
// The last object of a run: {"maybe_moving": [the axes' names]}.
std::string MaybeMovingJson(AxisSet axes);

}  // namespace ptzctl

#endif  // PTZCTL_CALL_JSON_H_
