#include <fcntl.h>
#include <grpc/support/log.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/escaping.h"
#include "common/standard_streams.h"
#include "listener.h"
#include "output_file.h"
#include "private_network.h"
#include "serving.h"
#include "sim_log.h"
#include "sim_options.h"
#include "supervisor.h"

namespace {

constexpr int kExitFailed = 1;  // a bad command line, or no service at all
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// gRPC's own log lines would reach the user's terminal; every failure that
// matters is reported in ptzsim's words.
void Silence(gpr_log_func_args* /*args*/) {}

// The file at `path`, created or emptied, for the log or the plot (`what`);
// -1, after a message that names it and why, when it cannot be opened.
int OpenOutput(const std::string& path, const char* what, const char* name) {
  std::string why;
  const int fd = ptzsim::OpenOutputFile(path, &why);
  if (fd < 0) {
    std::fprintf(stderr, "%s: cannot open the %s %s: %s\n", name, what,
                 ptz_common::Quoted(path).c_str(), why.c_str());
  }
  return fd;
}

// Ends the process as `ending` says, with nothing more to write.
[[noreturn]] void EndAs(const ptzsim::Ending& ending) {
  if (ending.signal != 0) {
    std::signal(ending.signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, ending.signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(ending.signal);
  }
  // The writing threads may be blocked in a write for good.
  _exit(ending.signal != 0 ? 128 + ending.signal : ending.status);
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
  ptzsim::Supervisor supervisor(with_command, options->strict_overlap);
  // Before any thread starts: a namespace takes a whole process only while
  // it has one thread.
  if (with_command && !options->shared_network &&
      !ptzsim::EnterPrivateNetwork(&error)) {
    supervisor.NetworkFailed(
        "cannot make a network of its own: " + error +
        "; where the network is private already (a container's), use "
        "'ptzsim --shared-network -- COMMAND'");
    const ptzsim::Ending ending = supervisor.End("", "", false);
    std::fprintf(stderr, "%s: %s\n", name, ending.reason.c_str());
    return ending.status;
  }
  // A network shared with COMMAND may be one just made for both (unshare
  // -n), whose loopback interface is down; one that stays down shows in
  // the clients' failures.
  if (with_command && options->shared_network) {
    ptzsim::BringUpLoopback(&error);
  }
  const int log_fd = options->log_file.empty()
                         ? (with_command ? STDERR_FILENO : STDOUT_FILENO)
                         : OpenOutput(options->log_file, "log", name);
  const int plot_fd = options->plot_file.empty()
                          ? -1
                          : OpenOutput(options->plot_file, "plot", name);
  if (log_fd < 0 || (!options->plot_file.empty() && plot_fd < 0)) {
    return kExitFailed;
  }

  gpr_set_log_function(Silence);
  ptzsim::RaiseDescriptorLimit();
  // A log reader that has gone costs the log, not the service.
  std::signal(SIGPIPE, SIG_IGN);
  // A supervisor that ignores SIGCHLD would have the command reaped unseen.
  std::signal(SIGCHLD, SIG_DFL);
  // Blocked before gRPC starts its threads, so that they inherit the mask
  // and the signals wait for Serve to take them.
  sigset_t waited;
  sigemptyset(&waited);
  for (const int signal_number : kStopSignals)
    sigaddset(&waited, signal_number);
  sigaddset(&waited, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &waited, nullptr);

  // Never destroyed: its thread may report a failed write at the very end.
  ptzsim::Log& log = *new ptzsim::Log(log_fd);
  if (log_fd == STDOUT_FILENO && output_closed) {
    log.Lost("standard output is closed");
  }
  const std::optional<ptzsim::Ending> ending =
      ptzsim::Serve(*options, log, plot_fd, waited, supervisor, &error);
  if (!ending) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    EndAs({kExitFailed, 0, ""});
  }
  if (!ending->reason.empty()) ptzsim::Say(ending->reason);
  ptzsim::Messages().FlushFor(ptzsim::kReaderGrace);
  std::fflush(nullptr);
  EndAs(*ending);
}
