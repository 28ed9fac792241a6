#ifndef PTZCTL_GUARDIAN_H_
#define PTZCTL_GUARDIAN_H_

#include <sys/types.h>

#include <atomic>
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
// axis that may be moving. It is a small process started with the run,
// before any library has initialised and before any thread exists (see
// StartGuardian), in a process group of its own (so that a terminal's or
// timeout's signals do not reach it), under a name of its own
// (kGuardianName, so that `pkill ptzctl` or `killall ptzctl` reach the run
// alone). Only a run that plans a stop of its own has one (see
// CommandLineScan::plans_stop): a run whose moves are its last word for
// their axes leaves them moving in any case.
//
// The run tells it which axes may be moving in a page of memory they share,
// which the guardian reads only when its pipe from the run closes: telling
// costs the run a store, and wakes nobody. When the pipe closes without the
// run's final word, the guardian, which is ptzctl stopped before its
// libraries started, carries on in a stop-only mode: it sends the stops and
// says on standard error what happened; until they are done, a later run
// waits before its first request (see ptz_common::StopDuties). Otherwise it
// ends when the run says farewell, and the run reaps it, so that no PID 1
// has to.

// What `ps` and `pgrep` show for a guardian.
inline constexpr char kGuardianName[] = "ptz-guardian";

// What the run has told its guardian, in the page they share. Each field is
// written by the run alone (a signal handler included) and read by the
// guardian once the run has gone.
struct GuardianNews {
  std::atomic<AxisSet> maybe_moving{0};
  std::atomic<bool> run_over{false};  // the run's final word
  std::atomic<int> fatal_signal{0};   // the signal that ended the run, or 0

  // Whether the pipe's end, after this news, calls for stops.
  [[nodiscard]] bool NeedsStops() const {
    return !run_over.load() && maybe_moving.load() != 0;
  }
};
static_assert(std::atomic<AxisSet>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "a signal handler and another process may use the news");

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
  // the page of news, the guardian's process and the run's own.
  int pipe = -1;
  GuardianNews* news = nullptr;
  pid_t pid = 0;
  pid_t run = 0;
  // In both: the duties of this user's guardians in this network.
  ptz_common::StopDuties duties;
  // In the guardian, once the run has ended abruptly: what to stop. The
  // caller then carries on as the stop-only mode.
  std::optional<AbruptEnd> abrupt_end;
};

// Starts the guardian, and makes the signals whose default ends the process
// (a fault's, SIGQUIT, SIGUSR1, ...) tell it their number before they do, so
// that it names the signal that ended the run. Where it can, the guardian is
// a new process that shares the run's memory only until it executes this
// program afresh under kGuardianName (which TakeUpGuardianDuty then
// recognises): that costs the run no copy of its memory. Elsewhere (no
// /proc, or an emulator that refuses such a process) it is a fork of the
// run, whose `argv` text it replaces with its own name. Returns in the run at
// once, with pipe -1 if the guardian could not start (the run then goes on
// without one). Returns in a forked guardian only when the run has ended
// without its final word and with axes that may be moving. Call it before any
// library initialises, so that a forked guardian starts as if new, and before
// any thread exists.
GuardianStart StartGuardian(int argc, char* argv[]);

// What a guardian that StartGuardian executes afresh is told on its command
// line, after its name: the descriptors of its pipe, of the news and of the
// duties (-1 for none), and the run's process.
struct GuardianCommandLine {
  int pipe = -1;
  int news = -1;
  int duties = -1;
  pid_t run = 0;
};
// The arguments of such a command line, or none for any other.
std::optional<GuardianCommandLine> ParseGuardianCommandLine(int argc,
                                                            char* argv[]);

// In a guardian that StartGuardian executed afresh, the same as a forked
// guardian's StartGuardian: returns only when the run has ended without its
// final word and with axes that may be moving. None for any other command
// line. Call it first thing, before any library initialises.
std::optional<GuardianStart> TakeUpGuardianDuty(int argc, char* argv[]);

// The run's side. Without a guardian it tells nobody, but still finds the
// stops that killed runs owe. (Tests stand in for it.)
class GuardianLink {
 public:
  GuardianLink() = default;
  virtual ~GuardianLink() = default;
  GuardianLink(const GuardianLink&) = delete;
  GuardianLink& operator=(const GuardianLink&) = delete;
  explicit GuardianLink(const GuardianStart& start)
      : fd_(start.pipe),
        news_(start.news),
        guardian_(start.pid),
        run_(start.run),
        duties_(start.duties.fd() >= 0 ? std::optional(start.duties)
                                       : std::nullopt) {}

  // The axes that may be moving now (AxesInMotion's changes).
  virtual void Tell(AxisSet maybe_moving) const;
  // The final word: the run has done what it will do, ends now, and leaves
  // the guardian nothing to do. A later Tell() takes it back.
  virtual void RunOver() const;
  // After the final word, as the run ends: lets the guardian go and reaps
  // it, waiting a few seconds at most for it to end, or until `give_up`
  // says to stop waiting.
  virtual void Farewell(const std::function<bool()>& give_up) const;

  // Whether the guardian of a run that has ended still owes stops, which
  // must reach the driver before this run's first request. A run without a
  // guardian opens the duties when it first asks.
  [[nodiscard]] virtual bool StopsOwedByEndedRuns() const;

 private:
  int fd_ = -1;
  GuardianNews* news_ = nullptr;
  pid_t guardian_ = 0;
  pid_t run_ = 0;
  // None until a run without a guardian first asks; none to look at in a
  // link made without a start (a test's).
  mutable std::optional<ptz_common::StopDuties> duties_ =
      ptz_common::StopDuties();
};

// The line that reports an abrupt end and the stops sent for it: for each
// axis its failure line, or "" when its stop succeeded.
std::string AbruptEndReport(
    const AbruptEnd& end,
    const std::vector<std::pair<Axis, std::string>>& stops);

}  // namespace ptzctl

#endif  // PTZCTL_GUARDIAN_H_
