/*
 * Builds the texts that tell a person what a run did, what it ignored and why no driver was found.
 * Private helpers quote words, format durations and list axes; the public functions join their
 * results to fixed wording. Nothing is written from here: callers get strings and choose the
 * stream. OnPath stands apart, as it looks at the environment and the file system.
 */
#include "remarks.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arguments.h"
#include "common/escaping.h"

namespace ptzctl {

namespace {

std::string Quote(const char* word) {
  return "'" + ptz_common::EscapeControlCharacters(word) + "'";
}

std::string Milliseconds(std::chrono::nanoseconds took) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms",
                static_cast<double>(took.count()) / 1e6);
  return text;
}

// "10", "0.25": seconds as -w and -W take them.
std::string Seconds(std::chrono::nanoseconds duration) {
  std::string text = std::to_string(duration.count() / 1'000'000'000);
  const auto fraction = duration.count() % 1'000'000'000;
  if (fraction != 0) {
    // Adding 1'000'000'000 keeps the leading zeros: a fraction of 50'000'000 becomes "1050000000",
    // then "050000000" and, trimmed, "05", so 0.05 s. A fraction other than 0 has a digit that
    // stops the trimming.
    std::string digits = std::to_string(1'000'000'000 + fraction).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

// "pan", "pan and tilt", "pan, tilt and zoom".
std::string AxisList(AxisSet axes, const char* last_separator) {
  std::string list;
  // Counted first, so that the loop below knows how many names are still to come: with three axes
  // `left` goes 2, 1, 0, which adds ", ", then `last_separator`, then nothing. An empty set gives
  // an empty string.
  unsigned left = 0;
  for (const Axis axis : kAxes) left += (axes & AxisBit(axis)) != 0 ? 1 : 0;
  for (const Axis axis : kAxes) {
    if ((axes & AxisBit(axis)) == 0) continue;
    list += kAxisNames[axis];
    --left;
    if (left > 1) list += ", ";
    if (left == 1) list += last_separator;
  }
  return list;
}

}  // namespace

// Parses the argument to find where its number ends and to show that number; whether it means on
// or off, or which direction, comes from the functions that interpret the option.
std::optional<std::string> ArgumentRemark(char option, const char* argument) {
  char* end = nullptr;
  char read_as[64];
  if (option == 'l') {
    const long value = std::strtol(argument, &end, 10);
    std::snprintf(read_as, sizeof read_as, "%ld (%s)", value,
                  LightFromArgument(argument) ? "on" : "off");
  } else {
    const double value = std::strtod(argument, &end);
    std::snprintf(read_as, sizeof read_as, "%g (%s)", value,
                  DirectionName(DirectionFromArgument(argument)));
  }
  std::string problem;
  // Tested first, because `end` also points at text when nothing could be converted: "on" stops at
  // its first character, "5x" at the x. An empty argument counts as no number.
  if (end == argument) {
    problem = "is not a number";
  } else if (*end != '\0') {
    problem = "has text after its number";
  } else {
    return std::nullopt;
  }
  return std::string("ptzctl: -") + option + " " + Quote(argument) + " " +
         problem + "; read as " + read_as + "\n";
}

std::string IgnoredWordsRemark(const std::vector<std::string>& words) {
  std::string remark = "ptzctl: ignored";
  for (const std::string& word : words) remark += " " + Quote(word.c_str());
  return remark + ": not options\n";
}

std::string CallSummary(const CallRecord& call) {
  const std::string outcome =
      call.state ? std::string("state ") + (*call.state ? "true" : "false")
                 : "code " + std::to_string(call.code);
  return call.request + " -> " + outcome + " in " + Milliseconds(call.took);
}

std::string CallRemark(const CallRecord& call) {
  return "ptzctl: " + CallSummary(call) + "\n";
}

std::string WaitRemark(const char* argument, std::chrono::nanoseconds took,
                       bool interrupted) {
  return "ptzctl: wait " + ptz_common::EscapeControlCharacters(argument) +
         " -> " + (interrupted ? "interrupted after " : "") +
         Milliseconds(took) + "\n";
}

std::string SuspensionRefusedRemark(AxisSet moving) {
  // Clearing the lowest set bit leaves 0 when one axis is set: 4 & 3 is 0, while 5 & 4 is 4. An
  // empty set would count as one and leave the list blank, so `moving` should hold an axis.
  const bool one = (moving & (moving - 1)) == 0;
  return "ptzctl: not suspended while the " + AxisList(moving, " and ") +
         " may be moving; stop " + (one ? "it" : "them") +
         " first, or press Ctrl-C to end the run\n";
}

std::string LeftMovingRemark(AxisSet axes) {
  // Indexed by Axis, so the order must match its values. Pan and zoom together give 'ptzctl -p 0
  // -z 0'.
  static constexpr std::array<const char*, 3> kStopOptions = {" -p 0", " -t 0",
                                                              " -z 0"};
  std::string stops;
  for (const Axis axis : kAxes) {
    if ((axes & AxisBit(axis)) != 0) stops += kStopOptions[axis];
  }
  const bool one = (axes & (axes - 1)) == 0;
  return "ptzctl: " + AxisList(axes, " and ") + " may be left moving; 'ptzctl" +
         stops + "' stops " + (one ? "it" : "them") + "\n";
}

std::string DriverWaitRemark(std::chrono::nanoseconds limit,
                             std::chrono::nanoseconds took,
                             DriverWait outcome) {
  const char* ending = outcome == DriverWait::kConnected ? "connected in "
                       : outcome == DriverWait::kNoDriver
                           ? "no driver after "
                           : "interrupted after ";
  return "ptzctl: wait for the driver up to " + Seconds(limit) + " s -> " +
         ending + Milliseconds(took) + "\n";
}

// Comes without the program's name and a newline, since it serves as the message inside a failure
// line.
std::string NoDriverWithinMessage(std::chrono::nanoseconds limit) {
  return "no driver service answered at localhost:48057 within " +
         Seconds(limit) + " s";
}

std::string EndedRunsWaitRemark(std::chrono::nanoseconds took, bool gave_up) {
  char text[160];
  std::snprintf(text, sizeof text,
                "ptzctl: waited %.3f s before the first request for the stops "
                "of a killed run%s\n",
                static_cast<double>(took.count()) / 1e9,
                gave_up ? ", which did not come: going on" : "");
  return text;
}

std::string InterruptionRemark(int signal_number, AxisSet stopping) {
  std::string remark = "ptzctl: interrupted by ";
  // Null for a number without an abbreviated name, such as a real-time signal, which is then given
  // by number.
  if (const char* name = sigabbrev_np(signal_number)) {
    remark += std::string("SIG") + name;
  } else {
    remark += "signal " + std::to_string(signal_number);
  }
  return remark +
         (stopping == 0 ? "; nothing to stop"
                        : "; stopping " + AxisList(stopping, ", ")) +
         "\n";
}

NoDriverCause NoDriverCauseOf(const std::string& message,
                              bool answered_earlier) {
  // An earlier answer outweighs the message, so a refused connection after one still counts as
  // kGone. Otherwise the cause rests on gRPC's wording; a message without this phrase falls back
  // to kUnknown.
  if (answered_earlier) return NoDriverCause::kGone;
  if (message.find("Connection refused") != std::string::npos) {
    return NoDriverCause::kRefused;
  }
  return NoDriverCause::kUnknown;
}

std::string NoDriverHint(NoDriverCause cause, bool simulator_installed) {
  const std::string look = simulator_installed
                               ? "try 'ptzsim' to simulate one"
                               : "check the driver service's own unit";
  switch (cause) {
    case NoDriverCause::kRefused:
      return "ptzctl: nothing listens at localhost:48057 (connection "
             "refused): is the driver service running? " +
             look + "\n";
    case NoDriverCause::kGone:
      return "ptzctl: the driver service at localhost:48057 answered earlier "
             "in this run, then went away (did it stop or restart? check "
             "the driver service's own unit)\n";
    case NoDriverCause::kUnknown:
      break;
  }
  return "ptzctl: no driver service answered at localhost:48057 (is it "
         "running? " +
         look + ")\n";
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  // Each pass takes the entry from `start` to the next colon or the end of the string. "/bin:" has
  // a second, empty entry after its colon.
  for (const char* start = path;; ++start) {
    const char* end = std::strchr(start, ':');
    std::string directory(start,
                          end != nullptr ? end : start + std::strlen(start));
    // An empty entry is the current directory.
    const std::string file =
        (directory.empty() ? std::string(".") : directory) + "/" + program;
    if (access(file.c_str(), X_OK) == 0) return true;
    if (end == nullptr) return false;
    // On the colon; the loop's ++start steps past it.
    start = end;
  }
}

}  // namespace ptzctl
