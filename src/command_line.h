#ifndef PTZCTL_COMMAND_LINE_H_
#define PTZCTL_COMMAND_LINE_H_

#include <functional>

#include "common/output_queue.h"
#include "driver_client.h"
#include "guardian.h"
#include "input_lines.h"
#include "interruption.h"
#include "keyboard.h"
#include "run.h"

namespace ptzctl {

// One run of ptzctl: carries out the options of a command line in order, one
// client operation each, then a session's lines or the keys when it asks
// for them, and ends, also when a signal ends it early (see Run). getopt
// may permute `argv`.
//
// Help and the version take the place of a run. Remarks for a person (see
// remarks.h) go to standard error when `stderr_is_terminal` or with -v; the
// calls, standard output and the exit status are the same either way.
// `lines` feeds a session ("-" on the command line); without it a session
// reads nothing. `keyboard` serves --keys; without it --keys finds no
// terminal. `now` tells the time that holds count in (see Run).
RunOutcome RunCommandLine(
    int argc, char* argv[], DriverClient& client, Interruption& interruption,
    ptz_common::OutputQueue& output,
    const GuardianLink& guardian = GuardianLink(),
    bool stderr_is_terminal = false, LineSource* lines = nullptr,
    Keyboard* keyboard = nullptr,
    const std::function<Run::Clock::time_point()>& now = Run::Clock::now);

}  // namespace ptzctl

#endif  // PTZCTL_COMMAND_LINE_H_
