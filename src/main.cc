#include <grpcpp/grpcpp.h>

#include <csignal>

#include "client.h"
#include "command_line.h"
#include "short_run.h"
#include "standard_streams.h"
#include "stop_signals.h"

int main(int argc, char* argv[]) {
  // Before gRPC opens descriptors of its own and starts its threads.
  ptzctl::PrepareShortRun();
  ptzctl::OpenClosedStandardStreams();
  ptzctl::Interruption& interruption = ptzctl::WatchStopSignals();
  // A reader of standard output that has gone must not cost the commands
  // that follow: a failed write is only a lost line.
  std::signal(SIGPIPE, SIG_IGN);
  ZorPtzDriverClient client(
      grpc::CreateChannel(ptzctl::kTarget, grpc::InsecureChannelCredentials()),
      ZorPtzDriverClient::kDefaultCallTimeout, &interruption);
  const int status = ptzctl::RunCommandLine(argc, argv, client, interruption);
  if (const int signal_number = interruption.signal();
      status == ptzctl::kExitSignalBase + signal_number) {
    ptzctl::EndBySignal(signal_number);
  }
  ptzctl::EndShortRun(status);
}
