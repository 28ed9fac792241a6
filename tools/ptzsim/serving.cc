#include "serving.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "command_process.h"
#include "common/stop_duties.h"
#include "driver_service.h"
#include "log_format.h"
#include "run_plot.h"

namespace ptzsim {

namespace {

using Clock = Supervisor::Clock;

// Why accepting failed, from the accepting thread, told once.
class AcceptFailure {
 public:
  void Set(const std::string& cause) {
    const std::lock_guard<std::mutex> lock(mutex_);
    cause_ = cause;
  }
  std::optional<std::string> TakeNew() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (cause_.empty() || told_) return std::nullopt;
    told_ = true;
    return cause_;
  }

 private:
  std::mutex mutex_;
  std::string cause_;
  bool told_ = false;
};

// The whole picture, or a message that says why not.
bool WritePlot(int fd, const std::string& svg) {
  for (size_t written = 0; written < svg.size();) {
    const ssize_t n = write(fd, svg.data() + written, svg.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Say(std::string("cannot write the plot: ") + std::strerror(errno));
      return false;
    }
    written += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    Say(std::string("cannot write the plot: ") + std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

std::optional<Ending> Serve(const SimOptions& options, Log& log, int plot_fd,
                            const sigset_t& waited, Supervisor& supervisor,
                            std::string* error) {
  Tally tally;
  AcceptFailure accept_failure;
  const bool json = options.json;
  std::optional<RunPlot> plot;
  if (plot_fd >= 0) plot.emplace(std::chrono::system_clock::now());
  auto server = DriverServer::Start(
      options.listen, options.faults,
      [&tally, &log, &plot, json](const CallRecord& call) {
        tally.Count(call);
        log.Line(FormatCall(call, json));
        for (const Overlap& overlap : call.overlaps) {
          log.Line(FormatOverlap(call, overlap, json));
        }
        if (plot) plot->Note(call);
      },
      error, {},
      [&accept_failure](const std::string& cause) {
        accept_failure.Set(cause);
      });
  if (!server) return std::nullopt;
  log.Line(FormatListening(server->addresses(), server->port(), json));

  // The guardians of the runs in this network that were killed say here
  // whether their stops are still to come.
  const ptz_common::StopDuties duties =
      ptz_common::StopDuties::ForThisNetwork();
  std::optional<CommandProcess> command;
  // The orphans of a container or a session, killed runs' guardians among
  // them, are this process's to reap.
  int subreaper = 0;
  const bool adopts_orphans =
      getpid() == 1 ||
      (prctl(PR_GET_CHILD_SUBREAPER, &subreaper) == 0 && subreaper != 0);
  const auto carry_out = [&server, &command](const Actions& actions) {
    if (actions.stop_accepting) server->StopAccepting();
    if (actions.signal_command != 0 && command) {
      command->SignalGroup(actions.signal_command);
    }
  };
  if (!options.command.empty()) {
    int status = 0;
    std::string why;
    command = CommandProcess::Start(options.command, &why, &status);
    if (!command) {
      Say(why);
      carry_out(supervisor.CommandNotStarted(status, Clock::now()));
    }
  }

  while (!supervisor.over()) {
    // Idle serving wakes up seldom; a wind-down watches its clients.
    const timespec wait = {
        0, supervisor.winding_down() ? 20'000'000 : 100'000'000};
    const int signal_number = sigtimedwait(&waited, nullptr, &wait);
    const Clock::time_point now = Clock::now();
    // Every round, not only on SIGCHLD: one SIGCHLD may stand for several.
    if (command) {
      const std::optional<int> wait_status = command->Reap(adopts_orphans);
      if (wait_status && supervisor.command_running()) {
        carry_out(supervisor.CommandEnded(*wait_status, now));
      }
    } else if (adopts_orphans) {
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
    }
    if (signal_number > 0 && signal_number != SIGCHLD) {
      carry_out(supervisor.Signal(signal_number, now));
    }
    if (const std::optional<std::string> cause = accept_failure.TakeNew()) {
      carry_out(supervisor.AcceptFailed(*cause, now));
    }
    carry_out(
        supervisor.Tick(now, server->last_activity(), server->calls_in_flight(),
                        supervisor.winding_down() && duties.OwedByEndedRuns()));
  }
  // What is still in flight is ended, and logged as not delivered.
  server->Shutdown(std::chrono::system_clock::now());
  const SimulatedUnit::State unit = server->unit_state();
  const std::vector<Overlap> overlaps = server->overlaps();
  log.Line(FormatSummary(tally, overlaps, unit, json));
  const bool plot_written =
      !plot ||
      WritePlot(plot_fd,
                plot->Svg(std::chrono::system_clock::now(),
                          FormatSummary(tally, overlaps, unit, false)));
  log.Finish();
  return supervisor.End(LeftMoving(unit),
                        overlaps.empty() ? "" : OverlapsText(overlaps),
                        log.lost(), !plot_written);
}

}  // namespace ptzsim
