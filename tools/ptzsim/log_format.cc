/*
 * Renders calls, overlaps, listening addresses and the closing summary as a single line without a
 * newline, either as text or as JSON by the `json` flag. The text side builds on Format and the
 * JSON side on an ordered object passed through Dump, and both take axis and motion names from
 * SimulatedUnit. Tally::Count gathers per-method numbers that FormatSummary later prints; the
 * other functions keep no state.
 */
#include "log_format.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/escaping.h"

namespace ptzsim {

namespace {

// Keeps the fields in the order written.
using Json = nlohmann::ordered_json;

// Indexed by the same axis number as State::axes and Overlap::axis. The names are passed to %s, so
// they must stay C strings.
constexpr auto& kAxisNames = SimulatedUnit::kAxisNames;

// The result is cut to 127 characters. snprintf returns the length that the full text would have
// had, so for 200 the minimum picks 127 instead of reading past the buffer; a negative return
// gives an empty string.
template <typename... Values>
std::string Format(const char* format, Values... values) {
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string(buffer,
                     n < 0 ? 0 : std::min<size_t>(n, sizeof buffer - 1));
}

std::string Timestamp(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      time.time_since_epoch())
                      .count();
  // For example, 1500 ms splits into second 1 and a remainder of 500, printed as 00:00:01.500Z.
  const auto seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
  return Format("%s.%03dZ", date, static_cast<int>(ms % 1000));
}

// The request's value as a person reads it: a direction name, on or off, a
// number.
std::string ValueText(const CallRecord& call) {
  if (!call.value) return "unparseable";
  const int64_t value = *call.value;
  switch (call.method) {
    case Method::kPan:
    case Method::kTilt:
    case Method::kZoom:
      // Judged on the whole value: a cut to 32 bits could make one valid.
      if (value >= zmcentry::Direction_MIN &&
          value <= zmcentry::Direction_MAX) {
        // The cast is sound only behind the range check: 4294967297 cut to 32 bits would be 1 and
        // print as a real direction.
        return zmcentry::Direction_Name(
            static_cast<zmcentry::Direction>(value));
      }
      return std::to_string(value) + " (no such direction)";
    case Method::kLight:
      return value ? "on" : "off";
    case Method::kReset:
      return value ? "true" : "false";
    case Method::kFocus:
      break;
  }
  return std::to_string(value);
}

// A position of -0.04 becomes -0.4 tenths and rounds to -0.0, which would print with its minus
// sign; adding 0.0 makes it plain zero.
std::string UnitText(const SimulatedUnit::State& unit) {
  std::string out;
  for (size_t axis = 0; axis < unit.axes.size(); ++axis) {
    // Rounded first, and + 0.0, so that a position just below zero reads 0.0.
    const double tenths = std::round(unit.axes[axis].position * 10) / 10 + 0.0;
    out += Format("%s %.1f %s, ", kAxisNames[axis], tenths,
                  SimulatedUnit::MotionName(unit.axes[axis].motion));
  }
  return out + Format("focus %" PRId64 ", light %s", unit.focus,
                      unit.light ? "on" : "off");
}

Json UnitJson(const SimulatedUnit::State& unit) {
  Json out = Json::object();
  for (size_t axis = 0; axis < unit.axes.size(); ++axis) {
    // To the thousandth, as the unit is read.
    const double position =
        std::round(unit.axes[axis].position * 1000) / 1000 + 0.0;
    out[kAxisNames[axis]] = {
        {"motion", SimulatedUnit::MotionName(unit.axes[axis].motion)},
        {"position", position}};
  }
  out["focus"] = unit.focus;
  out["light"] = unit.light;
  return out;
}

// One line of JSON: valid UTF-8 whatever the text in it, since a byte that
// is not part of a UTF-8 character becomes U+FFFD.
std::string Dump(const Json& json) {
  // An indent of -1 keeps everything on one line. The default error handler would throw on invalid
  // UTF-8, which a status message may contain.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Hex(const std::string& bytes) {
  std::string out;
  // Without the cast, a byte from 0x80 up could be a negative char, and ff would print as
  // ffffffff.
  for (const char c : bytes)
    out += Format("%02x", static_cast<unsigned char>(c));
  return out;
}

}  // namespace

std::string FormatCall(const CallRecord& call, bool json) {
  const std::string method(MethodName(call.method));
  if (json) {
    // The request goes out in hex, so that bytes which are not text survive unchanged. `value` is
    // null when the request could not be decoded, as distinct from 0 for an absent field, and
    // `client_gone` is null while the client was there.
    return Dump(Json{
        {"time", Timestamp(call.time)},
        {"method", method},
        {"request", Hex(call.request)},
        {"value", call.value ? Json(*call.value) : Json()},
        {"peer", call.peer},
        {"code", static_cast<int>(call.code)},
        {"message", call.message},
        {"replied", call.replied},
        {"client_gone",
         call.client_gone.empty() ? Json() : Json(call.client_gone)},
        {"state", call.state},
        {"unit", UnitJson(call.unit)},
    });
  }
  // An error status comes first, then a missing reply. With status OK and the client gone, the
  // state is shown even if no reply went out, so the line still tells whether the unit acted,
  // followed by why the answer was not delivered.
  std::string outcome;
  if (call.code != grpc::StatusCode::OK) {
    outcome = "status " + std::to_string(static_cast<int>(call.code)) + " \"" +
              ptz_common::EscapeControlCharacters(call.message) + "\"";
  } else if (call.client_gone.empty() && !call.replied) {
    outcome = "status 0, no reply";
  } else {
    outcome = call.state ? "state true" : "state false (not carried out)";
  }
  if (!call.client_gone.empty()) {
    outcome += ", not delivered: " + call.client_gone;
  }
  return Timestamp(call.time) + " " + method + " " + ValueText(call) + " -> " +
         outcome + " | " + UnitText(call.unit);
}

std::string FormatListening(const std::vector<std::string>& addresses, int port,
                            bool json) {
  if (json) return Dump(Json{{"listening", addresses}, {"port", port}});
  std::string list;
  for (const std::string& address : addresses) {
    list += (list.empty() ? "" : " and ") + address;
  }
  return "ptzsim listening at " + list;
}

std::string FormatOverlap(const CallRecord& call, const Overlap& overlap,
                          bool json) {
  if (json) {
    return Dump(Json{{"time", Timestamp(call.time)},
                     {"overlap",
                      {{"axis", kAxisNames[overlap.axis]},
                       {"request", OverlapKindName(overlap.kind)},
                       {"client", overlap.client},
                       {"peer", overlap.peer},
                       {"moved_by_client", overlap.moved_by_client},
                       {"moved_by_peer", overlap.moved_by_peer}}}});
  }
  // `peer` sent the request that cut the move, and `moved_by_peer` had started it; the time is
  // that of the cutting call.
  return Timestamp(call.time) + " overlap: " + OverlapText(overlap) + " (" +
         overlap.peer + " cut " + overlap.moved_by_peer + ")";
}

std::string OverlapsText(const std::vector<Overlap>& overlaps) {
  // Five overlaps read "5 (a, b, c, 2 more)". An empty list would read "0 ()", so FormatSummary
  // leaves the part out.
  constexpr size_t kNamed = 3;
  std::string named;
  for (size_t i = 0; i < overlaps.size() && i < kNamed; ++i) {
    named += (i ? ", " : "") + OverlapText(overlaps[i]);
  }
  if (overlaps.size() > kNamed) {
    named += ", " + std::to_string(overlaps.size() - kNamed) + " more";
  }
  return std::to_string(overlaps.size()) + " (" + named + ")";
}

// The method's number is the index into `requests`, in the order of kMethodNames. An undelivered
// call counts in both fields. No lock is taken, so calls must not overlap.
void Tally::Count(const CallRecord& call) {
  ++requests[static_cast<size_t>(call.method)];
  if (!call.client_gone.empty()) ++not_delivered;
}

std::string FormatSummary(const Tally& tally,
                          const std::vector<Overlap>& overlaps,
                          const SimulatedUnit::State& unit, bool json) {
  uint64_t total = 0;
  Json counts = Json::object();
  std::string fields;
  for (size_t i = 0; i < tally.requests.size(); ++i) {
    total += tally.requests[i];
    const std::string name(kMethodNames[i]);
    counts[name] = tally.requests[i];
    fields.append(i ? ", " : "")
        .append(name)
        .append(" ")
        .append(std::to_string(tally.requests[i]));
  }
  if (json) {
    // Created as an object, so that a unit at rest gives {} and not null; `cut` is likewise made
    // an array to give [].
    Json left_moving = Json::object();
    for (size_t axis = 0; axis < unit.axes.size(); ++axis) {
      const SimulatedUnit::Motion motion = unit.axes[axis].motion;
      if (motion != SimulatedUnit::Motion::kStopped) {
        left_moving[kAxisNames[axis]] = SimulatedUnit::MotionName(motion);
      }
    }
    Json cut = Json::array();
    for (const Overlap& overlap : overlaps) {
      cut.push_back({{"axis", kAxisNames[overlap.axis]},
                     {"request", OverlapKindName(overlap.kind)},
                     {"client", overlap.client},
                     {"moved_by_client", overlap.moved_by_client}});
    }
    counts["total"] = total;
    counts["not_delivered"] = tally.not_delivered;
    counts["overlaps"] = cut;
    counts["left_moving"] = left_moving;
    return Dump(Json{{"summary", counts}});
  }
  const std::string moving = LeftMoving(unit);
  // Before what was left moving, which ends the line as it always did.
  return "summary: " + std::to_string(total) +
         (total == 1 ? " request (" : " requests (") +
         std::to_string(tally.not_delivered) + " not delivered): " + fields +
         (overlaps.empty() ? "" : "; overlaps: " + OverlapsText(overlaps)) +
         "; left moving: " + (moving.empty() ? "none" : moving);
}

// Returns an empty string when every axis is stopped, which FormatSummary prints as "none".
std::string LeftMoving(const SimulatedUnit::State& unit) {
  std::string moving;
  for (size_t axis = 0; axis < unit.axes.size(); ++axis) {
    const SimulatedUnit::Motion motion = unit.axes[axis].motion;
    if (motion == SimulatedUnit::Motion::kStopped) continue;
    moving += Format("%s%s %s", moving.empty() ? "" : ", ", kAxisNames[axis],
                     SimulatedUnit::MotionName(motion));
  }
  return moving;
}

}  // namespace ptzsim
