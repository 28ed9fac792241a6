/*
 * Decides when serving stops and what exit status or signal ends the program. Events arrive as
 * method calls that update shared state and return an Actions value; nothing here sends a signal
 * or closes a connection itself. The start of the wind-down is recorded once the command is gone,
 * or by a signal or accept failure when none runs, and Tick then ends serving after a quiet spell
 * or at the time limit. End reads the recorded failures, signals and command status to choose one
 * result.
 */
#include "supervisor.h"

#include <sys/wait.h>

#include <algorithm>
#include <csignal>

namespace ptzsim {

namespace {

using Kind = ptz_common::SignalSeries::Kind;

constexpr int kExitFailed = 1;
constexpr int kExitLogLost = 2;
constexpr int kExitLeftMoving = 3;
constexpr int kExitOverlapped = 4;

}  // namespace

int ShellStatus(int wait_status) {
  // An exit with 3 gives 3; death by SIGKILL (9) gives 137.
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

Supervisor::Supervisor(bool with_command, bool strict_overlap)
    : with_command_(with_command),
      strict_overlap_(strict_overlap),
      command_running_(with_command),
      command_started_(with_command) {}

Actions Supervisor::NetworkFailed(const std::string& why) {
  network_failure_ = why;
  command_running_ = false;
  // Must be cleared before ShutDown, which would otherwise ask for SIGKILL to a group that doesn't
  // exist.
  command_started_ = false;
  return ShutDown();
}

Actions Supervisor::CommandNotStarted(int status, Clock::time_point now) {
  command_status_ = status;
  command_running_ = false;
  command_started_ = false;
  wind_down_began_ = now;
  return {};
}

Actions Supervisor::CommandEnded(int wait_status, Clock::time_point now) {
  Actions actions;
  // Also ignores a repeated report, so the first status and wind-down start stand.
  if (!command_running_) return actions;
  command_status_ = ShellStatus(wait_status);
  command_running_ = false;
  // The clients' quiet counts from here: the command's last run may have
  // been killed, and its guardian's stops are on their way.
  wind_down_began_ = now;
  if (!over_) actions.signal_command = SIGTERM;  // what it left behind
  return actions;
}

Actions Supervisor::Signal(int signal_number, Clock::time_point now) {
  Actions actions;
  if (over_) return actions;
  switch (signals_.Count(signal_number, now)) {
    case Kind::kFirst:
      // Tests started, not running: processes the command left in its group still get the signal.
      if (command_started_) actions.signal_command = signal_number;
      // While the command runs, the wind-down waits for CommandEnded. A start already set is kept,
      // so the limit isn't extended.
      if (!command_running_ && !wind_down_began_) wind_down_began_ = now;
      break;
    case Kind::kSame:
      // Its process group had the first: another would be a second
      // interruption for the ptzctl runs in it.
      break;
    case Kind::kLater:
      if (command_running_) actions.signal_command = signal_number;
      actions.stop_accepting = true;
      actions.shut_down = true;
      over_ = true;
      break;
  }
  return actions;
}

Actions Supervisor::AcceptFailed(const std::string& cause,
                                 Clock::time_point now) {
  Actions actions;
  if (over_ || !accept_failure_.empty()) return actions;
  accept_failure_ = cause;
  actions.stop_accepting = true;
  // The calls on the connections already open are served on.
  if (command_running_) {
    actions.signal_command = SIGTERM;
  } else if (!wind_down_began_) {
    wind_down_began_ = now;
  }
  return actions;
}

Actions Supervisor::Tick(Clock::time_point now, Clock::time_point last_activity,
                         int calls_in_flight, bool stops_owed) {
  if (over_ || command_running_ || !wind_down_began_) return {};
  const Clock::time_point began = *wind_down_began_;
  // Taking the later time keeps an idle hour before the wind-down from counting as quiet. With a
  // start at 0 ms and last activity at 300 ms, quiet comes at 800 ms.
  const bool quiet = calls_in_flight == 0 && !stops_owed &&
                     now - std::max(began, last_activity) >= kQuiet;
  // At the limit, serving ends even with calls in flight or stops owed.
  if (!quiet && now - began < kWindDownLimit) return {};
  return ShutDown();
}

Actions Supervisor::ShutDown() {
  Actions actions;
  actions.shut_down = true;
  if (command_started_) actions.signal_command = SIGKILL;
  over_ = true;
  return actions;
}

Ending Supervisor::End(const std::string& left_moving,
                       const std::string& overlaps, bool log_lost,
                       bool plot_lost) const {
  // The order of these checks is the precedence: the first match hides the rest.
  if (!network_failure_.empty()) return {kExitFailed, 0, network_failure_};
  // Interrupted, it ends as the processes around it expect of a program
  // that a signal ended: a shell script stops too, as after Ctrl-C.
  if (with_command_ && signals_.first() != 0) return {0, signals_.first(), ""};
  // Comes before the command's status, because AcceptFailed sends SIGTERM and a resulting 143
  // would hide the cause.
  if (!accept_failure_.empty()) {
    return {kExitFailed, 0,
            "cannot accept connections any more: " + accept_failure_};
  }
  if (with_command_ && command_status_.value_or(0) != 0) {
    return {*command_status_, 0, ""};
  }
  if (with_command_ && !left_moving.empty()) {
    return {kExitLeftMoving, 0,
            "exit status 3: the command left the unit moving (" + left_moving +
                ")"};
  }
  if (strict_overlap_ && !overlaps.empty()) {
    return {kExitOverlapped, 0,
            "exit status 4: clients overlapped: " + overlaps};
  }
  // Checked last, so a lost log or plot changes only an otherwise successful ending.
  if (log_lost || plot_lost) {
    return {kExitLogLost, 0,
            std::string("exit status 2: the ") +
                (!plot_lost  ? "log was"
                 : !log_lost ? "plot was"
                             : "log and the plot were") +
                " not written in full"};
  }
  return {};
}

}  // namespace ptzsim
