/*
 * Builds the JSON lines for calls, driver waits and axes that may still move. Each builder fills
 * an ordered object, which keeps the fields in the order written here, and passes it to Line,
 * which adds the session line and serializes it.
 */
#include "call_json.h"

#include <nlohmann/json.hpp>

#include "constants.h"

namespace ptzctl {

namespace {

using Json = nlohmann::ordered_json;

double Seconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double>(duration).count();
}

// One line: valid UTF-8 whatever the driver's message holds, since a byte
// that is not part of a UTF-8 character becomes U+FFFD.
std::string Line(Json json, int line) {
  // A line of 0 means there is no session line, so the key is left out rather than written as 0.
  if (line > 0) json["line"] = line;
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string CallJson(const CallRequest& request, std::optional<bool> state,
                     int code, const std::string& message,
                     std::chrono::nanoseconds took, int line) {
  return Line(Json{{"method", request.method},
                   {"value", request.value},
                   {"code", code},
                   {"message", message},
                   {"state", state ? Json(*state) : Json()},
                   {"seconds", Seconds(took)}},
              line);
}

std::string DriverWaitJson(const std::string& message,
                           std::chrono::nanoseconds limit, int line) {
  return Line(Json{{"driver_wait", Seconds(limit)},
                   {"code", kCodeUnavailable},
                   {"message", message}},
              line);
}

std::string MaybeMovingJson(AxisSet axes) {
  // Starts as an explicit array so that an empty set prints [] and not null; pan and zoom (bits 1
  // and 4, axes 5) give ["pan","zoom"].
  Json names = Json::array();
  for (const Axis axis : kAxes) {
    if ((axes & AxisBit(axis)) != 0) names.push_back(kAxisNames[axis]);
  }
  return Line(Json{{"maybe_moving", names}}, 0);
}

}  // namespace ptzctl
