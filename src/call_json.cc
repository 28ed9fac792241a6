/*
 * Builds the JSON records of calls, driver waits, finished input lines and axes still in motion,
 * each as one newline-terminated string. Every record is an ordered object, so its keys come out
 * in the order they were added. It ends in Dump, either directly or through Line, which first
 * appends the input line's number. No state is kept between calls.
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
std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string Line(Json json, int line) {
  // A number of 0 or less means there is no input line to name, and the key is left out.
  if (line > 0) json["line"] = line;
  return Dump(json);
}

const char* DriverWaitName(DriverWait outcome) {
  switch (outcome) {
    case DriverWait::kConnected:
      return "connected";
    case DriverWait::kNoDriver:
      return "no_driver";
    case DriverWait::kInterrupted:
      return "interrupted";
  }
  return "";
}

}  // namespace

// Null for a stop that was asked for, so test the result before using it as a string.
const char* StopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::kAsked:
      return nullptr;
    case StopReason::kHold:
      return "hold";
    case StopReason::kRetry:
      return "retry";
    case StopReason::kEndOfInput:
      return "end_of_input";
    case StopReason::kSignal:
      return "signal";
  }
  return nullptr;
}

std::string CallJson(const CallRequest& request, std::optional<bool> state,
                     int code, const std::string& message,
                     std::chrono::nanoseconds took, int line) {
  // An empty state is written as null, which keeps it distinct from false. A call that took
  // 1,500,000 ns gets 0.0015 seconds.
  Json json{{"method", request.method},
            {"value", request.value},
            {"code", code},
            {"message", message},
            {"state", state ? Json(*state) : Json()},
            {"seconds", Seconds(took)}};
  if (request.move) json["direction"] = request.value_name;
  // A stop of the run's own comes from no line, whenever it falls due.
  if (const char* reason = StopReasonName(request.reason)) {
    json["reason"] = reason;
    return Dump(json);
  }
  return Line(std::move(json), line);
}

std::string DriverWaitJson(const std::string& message,
                           std::chrono::nanoseconds limit, int line) {
  // Here driver_wait is the limit as a plain number, whereas LineEndJson writes an object under
  // the same key.
  return Line(Json{{"driver_wait", Seconds(limit)},
                   {"code", kCodeUnavailable},
                   {"message", message}},
              line);
}

std::string LineEndJson(const LineEnd& end) {
  Json json{{"line", end.number}, {"status", end.status}};
  if (!end.error.empty()) json["error"] = end.error;
  if (end.driver_wait) {
    json["driver_wait"] = {
        {"limit", Seconds(end.driver_wait->limit)},
        {"seconds", Seconds(end.driver_wait->took)},
        {"outcome", DriverWaitName(end.driver_wait->outcome)}};
  }
  return Dump(json);
}

// Axes 5, the bits of pan (1) and zoom (4), give ["pan","zoom"]; an empty set gives an empty
// array.
std::string MaybeMovingJson(AxisSet axes) {
  Json names = Json::array();
  for (const Axis axis : kAxes) {
    if ((axes & AxisBit(axis)) != 0) names.push_back(kAxisNames[axis]);
  }
  return Dump(Json{{"maybe_moving", names}});
}

}  // namespace ptzctl
