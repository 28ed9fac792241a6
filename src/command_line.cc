/*
 * Scans the whole command line before any of it is acted on, then picks the reporters, sets the
 * holds and checks that gRPC can start. Only after that do the words go out through the Run,
 * followed by the keys, a session's lines or a wait for the holds to run out. RunCommandLine
 * builds the objects that these steps share, and hands the resulting status to Run::End, which
 * makes the outcome of it.
 */
#include "command_line.h"

#include <cstdlib>
#include <optional>

#include "command_line_scan.h"
#include "common/escaping.h"
#include "front_end.h"
#include "help.h"
#include "key_control.h"
#include "remarks.h"
#include "reporters.h"
#include "session.h"
#include "words.h"

namespace ptzctl {

namespace {

// Every way a run may report, of which the command line picks some.
struct RunReporters {
  explicit RunReporters(ptz_common::OutputQueue& output)
      : failure_lines(output), json(output), verbose(output), hint(output) {}

  // Still empty when the Run is constructed with it; CarryOutOptions adds to it once the scan is
  // known, before the first call.
  Reporters chosen;
  FailureLineReporter failure_lines;
  JsonReporter json;
  VerboseReporter verbose;
  HintReporter hint;
  // Built only for --keys, and only after the keyboard was entered; whether it is set later
  // decides if the keys are served.
  std::optional<KeyPanelReporter> panel;
};

// Takes the terminal for --keys, or says why it cannot.
bool EnterKeys(Keyboard* keyboard, ptz_common::OutputQueue& output) {
  const KeyboardEntry entry =
      keyboard != nullptr ? keyboard->Enter() : KeyboardEntry::kNoTerminal;
  if (entry == KeyboardEntry::kEntered) return true;
  output.Err(entry == KeyboardEntry::kNoTerminal
                 ? "ptzctl: --keys needs a terminal on standard input and "
                   "output\n"
                 : "ptzctl: --keys needs the terminal's foreground (under "
                   "timeout, use its --foreground)\n");
  return false;
}

// The options, then the session or the keys they ask for. Returns the exit
// status, unless a signal ends the run first.
int CarryOutOptions(int argc, char* argv[], DriverClient& client,
                    RunReporters& reporters, FrontEnd front_end,
                    LineSource* lines, Keyboard* keyboard) {
  const CommandLineScan scan = ScanCommandLine(argc, argv);
  ptz_common::OutputQueue& output = front_end.output;
  if (scan.asked != CommandLineScan::kRun) {
    output.Out(scan.asked == CommandLineScan::kHelp ? HelpText()
                                                    : VersionText());
    return kExitSuccess;
  }
  // Changes this function's own copy of the front end; -v turns remarks on even where standard
  // error is no terminal.
  front_end.remarks = front_end.remarks || scan.verbose;
  if (front_end.remarks && !scan.ignored.empty()) {
    output.Err(IgnoredWordsRemark(scan.ignored));
  }
  // A run that lasts (a wait, a session, a hold) is checked whole.
  if ((scan.timed || scan.session) && scan.rejected) {
    // With "-r -w 2s" the bad time is refused here, so the reset is not sent; "-r -x" is not timed
    // and goes on to CarryOutWords.
    return Usage(front_end, *scan.rejected);
  }
  Run& run = front_end.run;
  run.holds() = Holds(scan.hold);
  if (scan.keys) {
    if (!EnterKeys(keyboard, output)) return kExitUsage;
    reporters.panel.emplace(
        *keyboard, output,
        KeyPanel::TerminalFor(keyboard->Type(), std::getenv("NO_COLOR")));
    reporters.chosen.Add(*reporters.panel);
    // Replaces the holds set above: without --hold, keys still get a bound, kKeyHold.
    run.holds() = Holds(scan.hold.value_or(kKeyHold));
    client.set_call_timeout(kKeyCallTimeout);
    reporters.panel->Draw();
  } else {
    // The cast gives both branches one type, which the conditional operator needs for two sibling
    // classes.
    reporters.chosen.Add(scan.json ? static_cast<Reporter&>(reporters.json)
                                   : reporters.failure_lines);
  }
  if (scan.verbose) reporters.chosen.Add(reporters.verbose);
  if (front_end.remarks) reporters.chosen.Add(reporters.hint);
  // Nothing to do: no part of gRPC is started.
  if (argc <= 1) return kExitSuccess;
  if (const auto why = client.Unusable()) {
    output.Err("ptzctl: " + ptz_common::EscapeControlCharacters(*why) +
               "; no call was made\n");
    return kExitCallFailed;
  }
  if (scan.driver_wait) run.AwaitDriver(*scan.driver_wait);
  // A failed call does not return here: the run remembers it, and it shows in the final status.
  if (CarryOutWords(front_end, argc, argv, scan) == kExitUsage) {
    return kExitUsage;
  }
  if (reporters.panel) {
    CarryOutKeys(run, *keyboard, *reporters.panel);
  } else if (scan.session && lines != nullptr) {
    if (!CarryOutSession(front_end, *lines)) return kExitUsage;
  } else {
    run.AwaitHolds();
  }
  return run.any_call_failed() ? kExitCallFailed : kExitSuccess;
}

}  // namespace

RunOutcome RunCommandLine(int argc, char* argv[], DriverClient& client,
                          Interruption& interruption,
                          ptz_common::OutputQueue& output,
                          const GuardianLink& guardian, bool stderr_is_terminal,
                          LineSource* lines, Keyboard* keyboard,
                          const std::function<Run::Clock::time_point()>& now) {
  // Declared before the run so that it is destroyed after it.
  RunReporters reporters(output);
  Run run(client, interruption, output, guardian, reporters.chosen, now);
  const FrontEnd front_end{
      run,    output, reporters.chosen, reporters.verbose, stderr_is_terminal,
      argv[0]};
  return run.End(CarryOutOptions(argc, argv, client, reporters, front_end,
                                 lines, keyboard));
}

}  // namespace ptzctl
