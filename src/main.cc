#include <unistd.h>

#include <csignal>
#include <string>
#include <utility>

#include "client.h"
#include "command_line.h"
#include "command_line_scan.h"
#include "common/output_queue.h"
#include "common/standard_streams.h"
#include "grpc_log.h"
#include "guardian.h"
#include "input_lines.h"
#include "keyboard.h"
#include "short_run.h"
#include "stop_only.h"
#include "stop_signals.h"

namespace {

// Set by StartEarly, before the dynamic initialisers run: it must be
// initialised as a constant, or its own initialiser would undo that.
ptzctl::GuardianStart guardian;
static_assert(ptzctl::GuardianStart{}.pipe == -1,
              "GuardianStart is initialised as a constant");

// Runs before the libraries' static initialisers, which have no priority: a
// guardian starts as if new when it has stops to send, and one that has to
// be forked shares few of the pages that the run writes later, each of which
// would be copied (measured: 0.15 ms of wall time per run instead of 0.4 ms).
__attribute__((constructor(101))) void StartEarly(int argc, char* argv[],
                                                  char* /*envp*/[]) {
  // A guardian that a run started afresh guards it from here.
  if (auto duty = ptzctl::TakeUpGuardianDuty(argc, argv)) {
    guardian = *duty;
    return;
  }
  // Before any descriptor is opened, so that none takes the number of a
  // closed standard stream and receives what the run prints.
  ptz_common::OpenClosedStandardStreams();
  // A run that plans no stop of its own has nothing to guard: its moves are
  // its last word for their axes. (The benchmark builds a copy without the
  // guardian, to tell its cost.)
#ifndef PTZCTL_UNGUARDED
  if (argc > 1 && ptzctl::PlansStop(argc, argv)) {
    guardian = ptzctl::StartGuardian(argc, argv);
  }
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before gRPC starts its threads.
  ptzctl::PrepareShortRun();
  // Never destroyed: its thread may be blocked in a write when the run ends.
  ptz_common::OutputQueue& output = *new ptz_common::OutputQueue;
  ptzctl::RouteGrpcLog(output);
  // A reader of standard output that has gone must not cost the commands
  // that follow: a failed write is only a lost line.
  std::signal(SIGPIPE, SIG_IGN);
  if (guardian.abrupt_end) {
    ptzctl::EndShortRun(
        ptzctl::SendStopsAfterAbruptEnd(*guardian.abrupt_end, output));
  }
  ptzctl::Interruption& interruption = ptzctl::WatchStopSignals();
  ptzctl::ZorPtzDriverClient client(
      ptzctl::kTarget, ptzctl::ZorPtzDriverClient::kDefaultCallTimeout,
      &interruption);
  const ptzctl::GuardianLink guardian_link(guardian);
  ptzctl::InputLines session_lines(STDIN_FILENO, interruption);
  ptzctl::TerminalKeyboard keyboard(STDIN_FILENO, STDOUT_FILENO, interruption);
  const ptzctl::RunOutcome outcome = ptzctl::RunCommandLine(
      argc, argv, client, interruption, output, guardian_link,
      isatty(STDERR_FILENO) == 1, &session_lines, &keyboard);
  if (outcome.signal != 0) ptzctl::EndBySignal(outcome.signal);
  ptzctl::EndShortRun(outcome.status);
}
