#ifndef PTZCTL_REMARKS_H_
#define PTZCTL_REMARKS_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "axes.h"

namespace ptzctl {

// Lines for a person, on standard error: warnings about plain mistakes, what
// each call did (-v), and a hint when no driver answered. They appear when
// standard error is a terminal or with -v, never otherwise, so that what a
// script sees stays as it was. Each ends in a newline, and every word taken
// from the command line or a reply is escaped as failure lines are.

// A warning for the argument of -p, -t, -z or -l that does not start with a
// number, or has text after it, naming what the option reads it as: "-l
// 'on' is not a number; read as 0 (off)". Nothing for a plain number.
std::optional<std::string> ArgumentRemark(char option, const char* argument);

// A warning for the words of a command line that are not options.
std::string IgnoredWordsRemark(const std::vector<std::string>& words);

// What one call did: its method and request ("zmcPan posi"), then "state
// true", "state false" or the failure's code, and how long it took.
struct CallRecord {
  std::string request;        // "zmcPan posi", "zmcLight on"
  std::optional<bool> state;  // the reply's, when the call succeeded
  int code = 0;               // the failure's status code otherwise
  std::chrono::nanoseconds took{0};
};
std::string CallRemark(const CallRecord& call);
// The same without the program's name and the newline.
std::string CallSummary(const CallRecord& call);

// A wait of -w, and how long it lasted (shorter when a signal ended it).
std::string WaitRemark(const char* argument, std::chrono::nanoseconds took,
                       bool interrupted);

// A wait of -W for the driver, and how it ended.
enum class DriverWait { kConnected, kNoDriver, kInterrupted };
std::string DriverWaitRemark(std::chrono::nanoseconds limit,
                             std::chrono::nanoseconds took, DriverWait outcome);

// The message of the failure line of a -W that no driver answered.
std::string NoDriverWithinMessage(std::chrono::nanoseconds limit);

// The signal that interrupted the run, and the axes it now stops.
std::string InterruptionRemark(int signal_number, AxisSet stopping);

// "ptzctl: waited 0.214 s before the first request for the stops of a
// killed run", or, when the wait reached its bound, that the stops did not
// come.
std::string EndedRunsWaitRemark(std::chrono::nanoseconds took, bool gave_up);

// A request to suspend the run (Ctrl-Z) that it refused while `moving` may
// be moving.
std::string SuspensionRefusedRemark(AxisSet moving);

// After a command line rejected at a word that came after moves: the axes
// that may still be moving, and the command that stops them.
std::string LeftMovingRemark(AxisSet axes);

// Why a call found no driver (status code 14), as far as the run can tell
// from gRPC's message and from the calls before it.
enum class NoDriverCause {
  kRefused,  // nothing listens at the address
  kGone,     // the driver answered earlier in the run, then went away
  kUnknown,
};
NoDriverCause NoDriverCauseOf(const std::string& message,
                              bool answered_earlier);

// After a run in which some call found no driver: its cause, and where to
// look. The simulator is suggested only where it is installed (on the
// PATH); elsewhere, as on a device, the driver service's own unit is.
std::string NoDriverHint(NoDriverCause cause, bool simulator_installed);

// Whether an executable `program` is in one of the PATH's directories.
bool OnPath(const char* program);

}  // namespace ptzctl

#endif  // PTZCTL_REMARKS_H_
