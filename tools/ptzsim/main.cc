#include <grpc/support/log.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "driver_service.h"
#include "escaping.h"
#include "listener.h"
#include "log_format.h"
#include "sim_options.h"
#include "standard_streams.h"

namespace {

constexpr int kExitLogLost = 2;

// The log on standard output, one line per write, so that a person or a
// test follows it as it grows. A line that cannot be written is lost, not
// fatal: serving goes on, and one message on standard error says so.
class Log {
 public:
  void Line(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::string text = line + '\n';
    for (size_t written = 0; written < text.size();) {
      const ssize_t n =
          write(STDOUT_FILENO, text.data() + written, text.size() - written);
      if (n >= 0) {
        written += static_cast<size_t>(n);
      } else if (errno != EINTR) {
        Lost(std::strerror(errno));
        return;
      }
    }
  }

  void Lost(const std::string& why) {
    if (lost_) return;
    lost_ = true;
    std::fprintf(stderr, "ptzsim: cannot write the log (%s); serving goes on\n",
                 why.c_str());
  }

  [[nodiscard]] bool lost() const { return lost_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> lost_{false};
};

// gRPC's own log lines would reach the user's terminal; every failure that
// matters is reported in ptzsim's words.
void Silence(gpr_log_func_args* /*args*/) {}

}  // namespace

int main(int argc, char* argv[]) {
  const bool output_closed = ptzctl::OpenClosedStandardStreams();
  std::string error;
  const std::optional<ptzsim::SimOptions> options =
      ptzsim::ParseSimOptions(argc, argv, &error);
  const std::string name = ptzctl::EscapeControlCharacters(argv[0]);
  if (!options) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name.c_str(),
                 error.c_str(), name.c_str());
    return 1;
  }
  if (options->help) {
    std::printf(ptzsim::kHelpText, name.c_str());
    return 0;
  }
  if (options->version) {
    std::fputs(ptzsim::kVersionText, stdout);
    return 0;
  }

  gpr_set_log_function(Silence);
  ptzsim::RaiseDescriptorLimit();
  // A log reader that has gone costs the log, not the service.
  std::signal(SIGPIPE, SIG_IGN);
  // Blocked before gRPC starts its threads, so that they inherit the mask
  // and the signals wait for sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  Log log;
  if (output_closed) log.Lost("standard output is closed");
  ptzsim::Tally tally;
  const bool json = options->json;
  auto server = ptzsim::DriverServer::Start(
      options->listen, options->faults,
      [&tally, &log, json](const ptzsim::CallRecord& call) {
        tally.Count(call);
        log.Line(ptzsim::FormatCall(call, json));
      },
      &error);
  if (!server) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    return 1;
  }
  log.Line(ptzsim::FormatListening(server->addresses(), server->port(), json));

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  // Calls in flight may wait for their delay; a second signal ends them.
  std::atomic<bool> stopped{false};
  std::thread stopper([&server, &stopped] {
    server->Shutdown();
    stopped = true;
  });
  constexpr timespec kPoll = {0, 20'000'000};
  while (!stopped) {
    if (sigtimedwait(&stop_signals, nullptr, &kPoll) > 0) {
      server->CancelCallsInFlight();
    }
  }
  stopper.join();
  log.Line(ptzsim::FormatSummary(tally, server->unit_state(), json));
  return log.lost() ? kExitLogLost : 0;
}
