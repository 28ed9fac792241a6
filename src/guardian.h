#ifndef PTZCTL_GUARDIAN_H_
#define PTZCTL_GUARDIAN_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "axes.h"
#include "common/stop_duties.h"

namespace ptzctl {

// The guardian sends the stops that a run can no longer send itself. If
// ptzctl dies before its run is over (a crash inside a library, SIGKILL from
// a supervisor or the OOM killer), a stop still reaches the driver for each
// axis that may be moving. It is a small process forked at start, before any
// library has initialised and before any thread exists, into a process group
// of its own (so that a terminal's or timeout's signals do not reach it),
// under a name of its own (kGuardianName, so that `pkill ptzctl` or `killall
// ptzctl` reach the run alone), and the run tells it through a pipe which
// axes may be moving. When the pipe closes without the run's final word, the
// guardian, which is an unstarted copy of ptzctl, starts in a stop-only mode:
// it sends the stops and says on standard error what happened; until they are
// done, a later run waits before its first request (see
// ptz_common::StopDuties). Otherwise it ends when the run says farewell, and
// the run reaps it, so that no PID 1 has to.

// What `ps` and `pgrep` show for a guardian.
inline constexpr char kGuardianName[] = "ptz-guardian";

// What ptzctl stopped for, the axes that may be moving and what is known of
// the end.
struct AbruptEnd {
  AxisSet axes = 0;      // to stop
  int fatal_signal = 0;  // the signal that ended the run, 0 if not known
  pid_t pid = 0;         // the run's process
};

// What StartGuardian() returns, like fork(), in each of the two processes.
struct GuardianStart {
  // In the run: the write end of the guardian's pipe, or -1 without one,
  // the guardian's process and the run's own.
  int pipe = -1;
  pid_t pid = 0;
  pid_t run = 0;
  // In both: the duties of this network's guardians.
  ptz_common::StopDuties duties;
  // In the guardian, once the run has ended abruptly: what to stop. The
  // caller then carries on as the stop-only mode.
  std::optional<AbruptEnd> abrupt_end;
};

// Forks the guardian, and makes the signals whose default ends the process
// (a fault's, SIGQUIT, SIGUSR1, ...) tell it their number before they do, so
// that it names the signal that ended the run. `argv` is main's, whose text the
// guardian replaces with its own name. Returns in the run at once, with pipe -1
// if the guardian could not start (the run then goes on without one). Returns
// in the guardian only when the run has ended without its final word and with
// axes that may be moving. Call it before any library initialises, so that the
// guardian starts as if new, and before any thread exists.
GuardianStart StartGuardian(int argc, char* argv[]);

// The run's side of the pipe. Without a guardian it tells nobody.
class GuardianLink {
 public:
  GuardianLink() = default;
  explicit GuardianLink(const GuardianStart& start)
      : fd_(start.pipe),
        guardian_(start.pid),
        run_(start.run),
        duties_(start.duties) {}

  // The axes that may be moving now (AxesInMotion's changes).
  void Tell(AxisSet maybe_moving) const;
  // The final word: the run has done what it will do, ends now, and leaves
  // the guardian nothing to do. A later Tell() takes it back.
  void RunOver() const;
  // After the final word, as the run ends: lets the guardian go and reaps
  // it, waiting a few seconds at most for it to end, or until `give_up`
  // says to stop waiting.
  void Farewell(const std::function<bool()>& give_up = nullptr) const;

  // Whether the guardian of a run that has ended still owes stops, which
  // must reach the driver before this run's first request.
  [[nodiscard]] bool StopsOwedByEndedRuns() const {
    return duties_.OwedByEndedRuns();
  }

 private:
  int fd_ = -1;
  pid_t guardian_ = 0;
  pid_t run_ = 0;
  ptz_common::StopDuties duties_;
};

// What the guardian has heard through the pipe, byte by byte.
struct GuardianNews {
  AxisSet maybe_moving = 0;
  int fatal_signal = 0;  // the signal that ended the run, 0 if none was told
  bool run_over = false;
  bool farewell = false;  // the run is ending: the guardian can go

  void Hear(unsigned char byte);
  // Whether the pipe's end, after this news, calls for stops.
  [[nodiscard]] bool NeedsStops() const {
    return !run_over && maybe_moving != 0;
  }
};

// The line that reports an abrupt end and the stops sent for it: for each
// axis its failure line, or "" when its stop succeeded.
std::string AbruptEndReport(
    const AbruptEnd& end,
    const std::vector<std::pair<Axis, std::string>>& stops);

}  // namespace ptzctl

#endif  // PTZCTL_GUARDIAN_H_
