#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include "driver_service.h"
#include "log_format.h"
#include "sim_options.h"

namespace {

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);  // a person or a test follows the log as it grows
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string error;
  const std::optional<ptzsim::SimOptions> options =
      ptzsim::ParseSimOptions(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", argv[0], error.c_str(),
                 argv[0]);
    return 1;
  }
  if (options->help) {
    std::printf(ptzsim::kHelpText, argv[0]);
    return 0;
  }

  // Blocked before gRPC starts its threads, so that they inherit the mask
  // and the signals wait for sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  ptzsim::RequestCounts counts{};
  const bool json = options->json;
  auto server = ptzsim::DriverServer::Start(
      options->listen, options->faults,
      [&counts, json](const ptzsim::CallRecord& call) {
        ++counts[static_cast<size_t>(call.method)];
        PrintLine(ptzsim::FormatCall(call, json));
      },
      &error);
  if (!server) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  PrintLine(ptzsim::FormatListening(options->listen, server->port(), json));

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  server->Shutdown();  // lets the calls in flight finish
  PrintLine(ptzsim::FormatSummary(counts, server->unit_state(), json));
  return 0;
}
