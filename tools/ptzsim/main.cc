#include <fcntl.h>
#include <grpc/support/log.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/escaping.h"
#include "common/output_queue.h"
#include "common/standard_streams.h"
#include "driver_service.h"
#include "listener.h"
#include "log_format.h"
#include "private_network.h"
#include "sim_options.h"
#include "wind_down.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitFailed = 1;  // a bad command line, or no service at all
constexpr int kExitLogLost = 2;
constexpr int kExitLeftMoving = 3;
// Log lines that the reader has not taken yet may hold this much memory;
// past it, lines are dropped and counted.
constexpr size_t kLogBacklog = size_t{64} << 20;
// How long the log's reader, and the reader of the messages, get at the end.
constexpr std::chrono::seconds kReaderGrace{1};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// ptzsim's own messages, on standard error through a queue of their own, so
// that neither their reader nor the log's can hold a call.
ptz_common::OutputQueue& Messages() {
  // Never destroyed: its thread may be blocked in a write at the end.
  static auto* const messages =
      new ptz_common::OutputQueue(STDERR_FILENO, STDERR_FILENO);
  return *messages;
}

void Say(const std::string& message) {
  Messages().Err("ptzsim: " + message + "\n");
}

// The log, one line per call, written by a thread of its own: calls are
// answered at full speed whatever its reader does. A line that cannot be
// written, or that finds no room, is lost, never silently: one message says
// so, serving goes on, and the exit status is 2.
class Log {
 public:
  explicit Log(int fd)
      : queue_(fd, fd, {kLogBacklog, [this](int error) {
                          Lost(std::strerror(error));
                        }}) {}

  void Line(const std::string& line) {
    queue_.Out(line + '\n');
    if (queue_.dropped() > 0) {
      Lost("its reader is " + std::to_string(kLogBacklog >> 20) +
           " MiB behind; lines are dropped");
    }
  }

  void Lost(const std::string& why) {
    if (lost_.exchange(true)) return;
    Say("cannot write the log (" + why + ")" +
        (ending_ ? "" : "; serving goes on"));
  }

  // Gives the reader kReaderGrace to take what is left.
  void Finish() {
    ending_ = true;
    if (!queue_.FlushFor(kReaderGrace)) {
      Lost("its reader has not taken it for " +
           std::to_string(kReaderGrace.count()) + " s");
    }
    if (const uint64_t dropped = queue_.dropped()) {
      Say(std::to_string(dropped) + " log lines were dropped");
    }
  }

  [[nodiscard]] bool lost() const { return lost_; }

 private:
  std::atomic<bool> lost_{false};
  std::atomic<bool> ending_{false};
  ptz_common::OutputQueue queue_;
};

// gRPC's own log lines would reach the user's terminal; every failure that
// matters is reported in ptzsim's words.
void Silence(gpr_log_func_args* /*args*/) {}

// Starts `command` with ptzsim's standard streams, environment and working
// directory, and the signals as ptzsim received them. Returns its process,
// or -1 after saying why it cannot, with the status that a shell gives such
// a command in `status`.
pid_t Spawn(const std::vector<std::string>& command, int* status) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int failed =
      posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    Say("cannot run " + ptz_common::Quoted(command[0]) + ": " +
        std::strerror(failed));
    *status = failed == ENOENT ? 127 : 126;
    return -1;
  }
  return pid;
}

// The exit status of an ended process, as a shell reports it.
int StatusOf(int wait_status) {
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool output_closed = ptz_common::OpenClosedStandardStreams();
  const std::string program_name = ptz_common::EscapeControlCharacters(argv[0]);
  std::string error;
  const std::optional<ptzsim::SimOptions> options =
      ptzsim::ParseSimOptions(argc, argv, &error);
  const char* const name = program_name.c_str();
  if (!options) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name, error.c_str(),
                 name);
    return kExitFailed;
  }
  if (options->help) {
    std::printf(ptzsim::kHelpText, name, name);
    return 0;
  }
  if (options->version) {
    std::fputs(ptzsim::kVersionText, stdout);
    return 0;
  }
  const bool with_command = !options->command.empty();
  // Before any thread starts: a namespace takes a whole process only while
  // it has one thread.
  if (with_command && !ptzsim::EnterPrivateNetwork(&error)) {
    std::fprintf(stderr, "%s: cannot make a network of its own: %s\n", name,
                 error.c_str());
    return kExitFailed;
  }
  int log_fd = with_command ? STDERR_FILENO : STDOUT_FILENO;
  if (!options->log_file.empty()) {
    log_fd = open(options->log_file.c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (log_fd < 0) {
      std::fprintf(stderr, "%s: cannot open the log %s: %s\n", name,
                   ptz_common::Quoted(options->log_file).c_str(),
                   std::strerror(errno));
      return kExitFailed;
    }
  }

  gpr_set_log_function(Silence);
  ptzsim::RaiseDescriptorLimit();
  // A log reader that has gone costs the log, not the service.
  std::signal(SIGPIPE, SIG_IGN);
  // Blocked before gRPC starts its threads, so that they inherit the mask
  // and the signals wait for sigtimedwait below.
  sigset_t waited;
  sigemptyset(&waited);
  for (const int signal_number : kStopSignals)
    sigaddset(&waited, signal_number);
  sigaddset(&waited, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &waited, nullptr);

  // Never destroyed: its thread may report a failed write at the very end.
  Log& log = *new Log(log_fd);
  if (log_fd == STDOUT_FILENO && output_closed) {
    log.Lost("standard output is closed");
  }
  ptzsim::Tally tally;
  std::mutex accept_mutex;
  std::string accept_failure;
  const bool json = options->json;
  auto server = ptzsim::DriverServer::Start(
      options->listen, options->faults,
      [&tally, &log, json](const ptzsim::CallRecord& call) {
        tally.Count(call);
        log.Line(ptzsim::FormatCall(call, json));
      },
      &error, {},
      [&accept_mutex, &accept_failure](const std::string& cause) {
        const std::lock_guard<std::mutex> lock(accept_mutex);
        accept_failure = cause;
      });
  if (!server) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return kExitFailed;
  }
  log.Line(ptzsim::FormatListening(server->addresses(), server->port(), json));

  std::optional<pid_t> command;
  std::optional<int> command_status;
  if (with_command) {
    int status = 0;
    if (const pid_t pid = Spawn(options->command, &status); pid > 0) {
      command = pid;
    } else {
      command_status = status;
    }
  }
  const auto reap_command = [&command, &command_status] {
    int wait_status = 0;
    if (command && waitpid(*command, &wait_status, WNOHANG) == *command) {
      command_status = StatusOf(wait_status);
      command.reset();
    }
  };
  const auto accept_failed = [&accept_mutex, &accept_failure] {
    const std::lock_guard<std::mutex> lock(accept_mutex);
    return !accept_failure.empty();
  };
  const auto next_signal = [&waited](std::chrono::milliseconds timeout) {
    const timespec wait = {0, static_cast<long>(timeout.count()) * 1'000'000};
    return sigtimedwait(&waited, nullptr, &wait);
  };

  // Serve until a signal, the command's end or a failure to accept.
  int first_signal = 0;
  Clock::time_point first_signal_at;
  while (first_signal == 0 && (!with_command || command) && !accept_failed()) {
    const int signal_number = next_signal(std::chrono::milliseconds(100));
    if (signal_number == SIGCHLD) {
      reap_command();
    } else if (signal_number > 0) {
      first_signal = signal_number;
      first_signal_at = Clock::now();
    }
  }
  server->StopAccepting();
  if (command) kill(*command, first_signal != 0 ? first_signal : SIGTERM);

  // Serve the connections already open while the command runs, then until
  // the clients fall quiet. Signals within a second of the first are the
  // same interruption; a later one ends it at once.
  ptzsim::WindDown wind_down{Clock::now()};
  bool at_once = false;
  while (!at_once) {
    const int signal_number = next_signal(std::chrono::milliseconds(20));
    const Clock::time_point now = Clock::now();
    if (signal_number == SIGCHLD) {
      reap_command();
      if (!command) wind_down.began = now;
    } else if (signal_number > 0 && first_signal == 0) {
      first_signal = signal_number;
      first_signal_at = now;
    } else if (signal_number > 0 &&
               now - first_signal_at >= ptzsim::WindDown::kSameInterruption) {
      if (command) kill(*command, signal_number);
      at_once = true;
    }
    if (command) continue;
    if (wind_down.Over(now, server->last_activity(),
                       server->calls_in_flight())) {
      break;
    }
  }
  // What is still in flight is ended, and logged as not delivered.
  server->Shutdown(std::chrono::system_clock::now());
  const ptzsim::SimulatedUnit::State unit = server->unit_state();
  log.Line(ptzsim::FormatSummary(tally, unit, json));
  log.Finish();

  int status = 0;
  if (accept_failed()) {
    const std::lock_guard<std::mutex> lock(accept_mutex);
    Say("cannot accept connections any more: " + accept_failure);
    status = kExitFailed;
  } else if (with_command && (!command_status || *command_status != 0)) {
    // A command still running was left behind by a later signal.
    status = command_status ? *command_status : 128 + first_signal;
  } else if (with_command &&
             std::any_of(unit.axes.begin(), unit.axes.end(), [](auto& axis) {
               return axis.motion != ptzsim::SimulatedUnit::Motion::kStopped;
             })) {
    status = kExitLeftMoving;
  } else if (log.lost()) {
    status = kExitLogLost;
  }
  Messages().FlushFor(kReaderGrace);
  std::fflush(nullptr);
  // The writing threads may be blocked in a write for good.
  _exit(status);
}
