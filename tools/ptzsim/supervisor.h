#ifndef PTZSIM_SUPERVISOR_H_
#define PTZSIM_SUPERVISOR_H_

#include <chrono>
#include <optional>
#include <string>

#include "common/signal_series.h"

namespace ptzsim {

// What ptzsim does after an event.
struct Actions {
  bool stop_accepting = false;
  // A signal for every process in the command's process group, or 0.
  int signal_command = 0;
  // Serving is over: the calls still in flight are ended, the summary is
  // written and ptzsim ends (see Supervisor::End).
  bool shut_down = false;
};

// How ptzsim ends.
struct Ending {
  int status = 0;  // the exit status, unless `signal` is set
  int signal = 0;  // the signal that ptzsim ends by, or 0
  // One line for standard error when ptzsim's own verdict, not the
  // command's, decides the status; "" otherwise.
  std::string reason;
};

// When ptzsim serves, and how it ends. Serving alone, it serves until a
// signal; with a command, until the command ends. Then it winds down: one
// interruption reaches a whole process group at once, and the ptzctl runs
// in it send their stops, and a guardian sends those of a run that was
// killed; so it goes on serving, and accepting, until its clients have
// fallen quiet and no guardian owes stops, within a bound that no client can
// stretch. A signal that
// comes a second or more after the first (SignalSeries) ends serving at
// once.
//
// With a command, signals are passed on to its process group, so that a
// script's ptzctl gets them as it would from a terminal, and what the
// command leaves in its group when it ends is ended too: SIGTERM at once,
// SIGKILL when serving is over, so that a CI step ends when its command
// does. Fed events by main, which carries out the actions; not thread-safe.
class Supervisor {
 public:
  using Clock = ptz_common::SignalSeries::Clock;
  // Quiet for this long after the wind-down began: nothing more is coming.
  static constexpr std::chrono::milliseconds kQuiet{500};
  static constexpr std::chrono::seconds kWindDownLimit{5};

  // For a command that has been started, or for serving alone; with
  // `strict_overlap`, clients that overlapped fail the run.
  explicit Supervisor(bool with_command, bool strict_overlap = false);

  // The network of its own that a command runs in could not be made, for
  // the reason given: ptzsim serves nothing and runs nothing.
  Actions NetworkFailed(const std::string& why);
  // The command could not be started; `status` is what a shell would give
  // (126, 127).
  Actions CommandNotStarted(int status, Clock::time_point now);
  // The command ended with `wait_status` (as waitpid reports it).
  Actions CommandEnded(int wait_status, Clock::time_point now);
  Actions Signal(int signal_number, Clock::time_point now);
  // Accepting connections failed for good.
  Actions AcceptFailed(const std::string& cause, Clock::time_point now);
  // The time, when a call last began or was answered, and whether the
  // guardians of runs that were killed still owe stops (they are coming).
  Actions Tick(Clock::time_point now, Clock::time_point last_activity,
               int calls_in_flight, bool stops_owed = false);

  [[nodiscard]] bool over() const { return over_; }
  [[nodiscard]] bool winding_down() const {
    return wind_down_began_.has_value();
  }
  // Whether the command is still running.
  [[nodiscard]] bool command_running() const { return command_running_; }

  // How ptzsim ends once serving is over, given the axes that the unit was
  // left moving ("" when none), the clients' overlaps (OverlapsText, or ""
  // when none) and whether the log, and the plot, were written in full.
  [[nodiscard]] Ending End(const std::string& left_moving,
                           const std::string& overlaps, bool log_lost,
                           bool plot_lost = false) const;

 private:
  Actions ShutDown();

  const bool with_command_;
  const bool strict_overlap_;
  bool command_running_;
  bool command_started_;
  std::optional<int> command_status_;
  std::optional<Clock::time_point> wind_down_began_;
  ptz_common::SignalSeries signals_;
  std::string network_failure_;
  std::string accept_failure_;
  bool over_ = false;
};

// The exit status of an ended process as a shell gives it: its own, or 128
// and the number of the signal that killed it.
int ShellStatus(int wait_status);

}  // namespace ptzsim

#endif  // PTZSIM_SUPERVISOR_H_
