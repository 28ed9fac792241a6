#include "log_format.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "escaping.h"

namespace ptzsim {

namespace {

constexpr std::array<const char*, 3> kAxisNames = {"pan", "tilt", "zoom"};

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
  const auto seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
  return Format("%s.%03dZ", date, static_cast<int>(ms % 1000));
}

// A JSON string: always valid UTF-8, with a byte that is not part of a
// UTF-8 sequence replaced by U+FFFD.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const char c = text.front();
    const size_t length = ptzctl::Utf8SequenceLength(text);
    if (length == 0) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += Format("\\u%04x", c);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out + "\"";
}

const char* MotionName(SimulatedUnit::Motion motion) {
  switch (motion) {
    case SimulatedUnit::Motion::kNegative:
      return "nega";
    case SimulatedUnit::Motion::kStopped:
      return "stop";
    case SimulatedUnit::Motion::kPositive:
      return "posi";
  }
  return "?";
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

std::string UnitText(const SimulatedUnit::State& unit) {
  std::string out;
  for (size_t axis = 0; axis < unit.axes.size(); ++axis) {
    // Rounded first, and + 0.0, so that a position just below zero reads 0.0.
    const double tenths = std::round(unit.axes[axis].position * 10) / 10 + 0.0;
    out += Format("%s %.1f %s, ", kAxisNames[axis], tenths,
                  MotionName(unit.axes[axis].motion));
  }
  return out + Format("focus %" PRId64 ", light %s", unit.focus,
                      unit.light ? "on" : "off");
}

std::string UnitJson(const SimulatedUnit::State& unit) {
  std::string out = "{";
  for (size_t axis = 0; axis < unit.axes.size(); ++axis) {
    out += Format(R"("%s":{"motion":"%s","position":%.3f},)", kAxisNames[axis],
                  MotionName(unit.axes[axis].motion), unit.axes[axis].position);
  }
  return out + Format("\"focus\":%" PRId64 ",\"light\":%s}", unit.focus,
                      unit.light ? "true" : "false");
}

std::string Hex(const std::string& bytes) {
  std::string out;
  for (const char c : bytes)
    out += Format("%02x", static_cast<unsigned char>(c));
  return out;
}

}  // namespace

std::string FormatCall(const CallRecord& call, bool json) {
  const std::string method(MethodName(call.method));
  if (json) {
    return "{\"time\":" + JsonString(Timestamp(call.time)) +
           ",\"method\":" + JsonString(method) +
           ",\"request\":" + JsonString(Hex(call.request)) +
           ",\"value\":" + (call.value ? std::to_string(*call.value) : "null") +
           ",\"peer\":" + JsonString(call.peer) +
           ",\"code\":" + std::to_string(static_cast<int>(call.code)) +
           ",\"message\":" + JsonString(call.message) +
           ",\"replied\":" + (call.replied ? "true" : "false") +
           ",\"client_gone\":" +
           (call.client_gone.empty() ? "null" : JsonString(call.client_gone)) +
           ",\"state\":" + (call.state ? "true" : "false") +
           ",\"unit\":" + UnitJson(call.unit) + "}";
  }
  std::string outcome;
  if (call.code != grpc::StatusCode::OK) {
    outcome = "status " + std::to_string(static_cast<int>(call.code)) + " \"" +
              ptzctl::EscapeControlCharacters(call.message) + "\"";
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
  std::string list;
  for (const std::string& address : addresses) {
    if (json) {
      list += (list.empty() ? "" : ",") + JsonString(address);
    } else {
      list += (list.empty() ? "" : " and ") + address;
    }
  }
  if (json) {
    return "{\"listening\":[" + list + "],\"port\":" + std::to_string(port) +
           "}";
  }
  return "ptzsim listening at " + list;
}

void Tally::Count(const CallRecord& call) {
  ++requests[static_cast<size_t>(call.method)];
  if (!call.client_gone.empty()) ++not_delivered;
}

std::string FormatSummary(const Tally& tally, const SimulatedUnit::State& unit,
                          bool json) {
  uint64_t total = 0;
  std::string fields;
  for (size_t i = 0; i < tally.requests.size(); ++i) {
    total += tally.requests[i];
    const std::string name(kMethodNames[i]);
    const std::string count = std::to_string(tally.requests[i]);
    if (json) {
      fields.append("\"").append(name).append("\":").append(count).append(",");
    } else {
      fields.append(i ? ", " : "").append(name).append(" ").append(count);
    }
  }
  std::string moving;
  for (size_t axis = 0; axis < unit.axes.size(); ++axis) {
    const SimulatedUnit::Motion motion = unit.axes[axis].motion;
    if (motion == SimulatedUnit::Motion::kStopped) continue;
    if (json) {
      moving += Format(R"(%s"%s":"%s")", moving.empty() ? "" : ",",
                       kAxisNames[axis], MotionName(motion));
    } else {
      moving += Format("%s%s %s", moving.empty() ? "" : ", ", kAxisNames[axis],
                       MotionName(motion));
    }
  }
  const std::string not_delivered = std::to_string(tally.not_delivered);
  if (json) {
    return "{\"summary\":{" + fields + "\"total\":" + std::to_string(total) +
           ",\"not_delivered\":" + not_delivered + ",\"left_moving\":{" +
           moving + "}}}";
  }
  return "summary: " + std::to_string(total) +
         (total == 1 ? " request (" : " requests (") + not_delivered +
         " not delivered): " + fields +
         "; left moving: " + (moving.empty() ? "none" : moving);
}

}  // namespace ptzsim
