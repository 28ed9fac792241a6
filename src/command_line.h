#ifndef PTZCTL_COMMAND_LINE_H_
#define PTZCTL_COMMAND_LINE_H_

#include <chrono>
#include <optional>
#include <string>

#include "call_json.h"
#include "command_line_scan.h"
#include "common/output_queue.h"
#include "constants.h"
#include "driver_client.h"
#include "guardian.h"
#include "holds.h"
#include "input_lines.h"
#include "interruption.h"
#include "key_panel.h"
#include "keyboard.h"
#include "remarks.h"

namespace ptzctl {

// How a run ended.
struct RunOutcome {
  int status = kExitSuccess;  // 128 + `signal` when a signal ended it
  int signal = 0;  // the signal that ended the run, which the process must
                   // end by; 0 when none did
};

// One run of ptzctl: carries out the options of a command line in order, one
// client operation each, and ends, also when a signal ends it early.
// Its phases are the Interruption's. While running, a signal ends the
// options, a wait and the call in flight. Then the run is stopping: one stop
// request goes to every axis that may be moving (see AxesInMotion), in axis
// order, each bounded by kStopCallTimeout, unless a later signal abandons the
// rest. What the run printed gets kOutputGraceAfterSignal to reach its
// reader, and the outcome names the first signal. A signal that arrives at
// any time before the run ends is handled so.
//
// The guardian is told which axes may be moving before each request that
// changes it, and gets the final word when the run ends. getopt may permute
// `argv`.
//
// Help and the version take the place of a run. Remarks for a person (see
// remarks.h) go to standard error when `stderr_is_terminal` or with -v; the
// calls, standard output and the exit status are the same either way.
class Run {
 public:
  Run(DriverClient& client, Interruption& interruption,
      ptz_common::OutputQueue& output, GuardianLink guardian = GuardianLink(),
      bool stderr_is_terminal = false)
      : client_(client),
        interruption_(interruption),
        output_(output),
        guardian_(guardian),
        axes_([guardian](AxisSet axes) { guardian.Tell(axes); }),
        remarks_(stderr_is_terminal) {}

  // `lines` feeds a session ("-" on the command line); without it a session
  // reads nothing. `keyboard` serves --keys; without it --keys finds no
  // terminal.
  RunOutcome CarryOut(int argc, char* argv[], LineSource* lines = nullptr,
                      Keyboard* keyboard = nullptr);

 private:
  // Returns the exit status, unless a signal ends the options first.
  int CarryOutOptions(int argc, char* argv[], LineSource* lines,
                      Keyboard* keyboard);

  // Help or the version, in place of a run.
  int Answer(CommandLineScan::Asked asked);

  // Carries out the options of `argv` in order, until a signal or a
  // rejected word (of a line that is not checked whole) ends them. Returns
  // kExitUsage after a rejected word, else kExitSuccess.
  int CarryOutWords(int argc, char* argv[], const CommandLineScan& scan);

  // Carries out each line of `lines` as it comes, stopping the axes whose
  // hold runs out meanwhile, until the input ends or a signal ends the
  // session. False if a line was rejected.
  bool CarryOutSession(const char* argv0, LineSource& lines);

  // One line of a session, checked whole before its first call. False if
  // it was rejected: it is then named on standard error, and sends nothing.
  bool CarryOutLine(const char* argv0, const SessionInput& input, int number);

  // --keys: each key as it comes, until a key quits, the terminal goes or a
  // signal ends the run. What moves is stopped when its hold runs out.
  void CarryOutKeys();

  // One key; true when it quits.
  bool CarryOutKey(Key key);

  // Redraws --keys' status line when it has changed.
  void Draw();

  // Ends --keys: the status line as it ends, and the terminal as it was.
  void LeaveKeyboard();

  // --hold on a command line: the run lasts until each hold has run out and
  // its axis has been stopped.
  void AwaitHolds();

  void StopHeldAxesDue();
  void StopEveryMovingAxis();
  // Every path that stops: a stop for each axis of `axes`, in axis order,
  // until a signal ends the run (while it runs) or gives up the stops that
  // are left (while it stops).
  void StopAxes(AxisSet axes);
  [[nodiscard]] bool MayCall() const;

  // The calls, each made by MakeCall.
  std::optional<bool> Move(Axis axis, zmcentry::Direction direction);
  std::optional<bool> Light(bool on);
  std::optional<bool> Reset();

  // Makes one call, noting a driver that could not be reached and a failure,
  // reports it in JSON with --json, and with -v tells what it did.
  template <typename Call>
  std::optional<bool> MakeCall(const CallRequest& request, Call call);

  // Waits, stopping the axes whose hold runs out meanwhile.
  void Wait(const char* argument, std::chrono::nanoseconds duration);

  // With --json, the last line: the axes the run may have left moving.
  void ReportEnd();

  static bool MakesRequest(int option);

  // The guardian of a run that was killed may still be sending its stops:
  // this run's first request must not overtake them.
  void LetEndedRunsStopFirst();

  // -W: waits for the driver to accept a connection, and reports a driver
  // that did not in time as a failed call would.
  bool AwaitDriver(std::chrono::nanoseconds limit);

  void HintIfNoDriver();

  RunOutcome EndInterrupted();

  // The name the program was started by is the user's text too.
  int Usage(const char* argv0, const std::string& message);

  DriverClient& client_;
  Interruption& interruption_;
  ptz_common::OutputQueue& output_;
  const GuardianLink guardian_;
  AxesInMotion axes_;
  bool remarks_;          // warnings and the hint go to standard error
  bool verbose_ = false;  // -v: and a line for each call and wait
  // Why a call found no driver, when one did.
  std::optional<NoDriverCause> no_driver_cause_;
  bool driver_answered_ = false;  // a call had the driver's answer
  bool ended_runs_checked_ = false;
  bool any_call_failed_ = false;
  bool json_ = false;  // --json: each call reported as a JSON object
  bool end_reported_ = false;
  Holds holds_;
  int line_ = 0;  // the session's line being carried out, 0 outside one
  Keyboard* keyboard_ = nullptr;   // --keys' terminal, while the run holds it
  std::optional<KeyPanel> panel_;  // --keys' status line
  std::string drawn_;              // the status line as last drawn
};

RunOutcome RunCommandLine(int argc, char* argv[], DriverClient& client,
                          Interruption& interruption,
                          ptz_common::OutputQueue& output,
                          GuardianLink guardian = GuardianLink(),
                          bool stderr_is_terminal = false,
                          LineSource* lines = nullptr,
                          Keyboard* keyboard = nullptr);

}  // namespace ptzctl

#endif  // PTZCTL_COMMAND_LINE_H_
