#ifndef PTZCTL_GUARDIAN_H_
#define PTZCTL_GUARDIAN_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "axes.h"

namespace ptzctl {

// The guardian sends the stops that a run can no longer send itself. If
// ptzctl dies before its run is over (a crash inside a library, SIGKILL from
// a supervisor or the OOM killer), a stop still reaches the driver for each
// axis that may be moving. It is a small process forked at start, before any
// thread exists, into a process group of its own (so that a terminal's or
// timeout's signals do not reach it), and the run tells it through a pipe
// which axes may be moving. When the pipe closes without the run's final
// word, it runs ptzctl again in a stop-only mode, which sends the stops and
// says on standard error what happened; otherwise it ends without a trace.

// Forks the guardian, and makes the signals that end a process by a fault
// (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL) tell it their number before
// they do. Returns the write end of its pipe, or -1 if it could not start
// (the run then goes on without one). Call it before any thread exists.
int StartGuardian();

// The run's side of the pipe. With a descriptor of -1 it tells nobody.
class GuardianLink {
 public:
  explicit GuardianLink(int fd = -1) : fd_(fd) {}

  // The axes that may be moving now (AxesInMotion's changes).
  void Tell(AxisSet maybe_moving) const;
  // The final word: the run has done what it will do, ends now, and leaves
  // the guardian nothing to do. A later Tell() takes it back.
  void RunOver() const;

 private:
  int fd_;
};

// What the guardian has heard through the pipe, byte by byte.
struct GuardianNews {
  AxisSet maybe_moving = 0;
  int fatal_signal = 0;  // the fault that ended the run, 0 if none was told
  bool run_over = false;

  void Hear(unsigned char byte);
  // Whether the pipe's end, after this news, calls for stops.
  [[nodiscard]] bool NeedsStops() const {
    return !run_over && maybe_moving != 0;
  }
};

// The stop-only mode's command line, which only the guardian writes:
// "ptzctl kStopOnlyArgument AXES SIGNAL PID".
inline constexpr char kStopOnlyArgument[] = "--stop-after-abrupt-end";

struct AbruptEnd {
  AxisSet axes = 0;      // to stop
  int fatal_signal = 0;  // what ended the run, 0 if not known
  pid_t pid = 0;         // the run's process
};

// The abrupt end that `argv` describes, if it is the stop-only mode's.
std::optional<AbruptEnd> AbruptEndOf(int argc, char* argv[]);

// The line that reports an abrupt end and the stops sent for it: for each
// axis its failure line, or "" when its stop succeeded.
std::string AbruptEndReport(
    const AbruptEnd& end,
    const std::vector<std::pair<Axis, std::string>>& stops);

}  // namespace ptzctl

#endif  // PTZCTL_GUARDIAN_H_
