#ifndef PTZCTL_COMMAND_LINE_H_
#define PTZCTL_COMMAND_LINE_H_

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "arguments.h"
#include "axes.h"
#include "command_line_scan.h"
#include "common/escaping.h"
#include "common/output_queue.h"
#include "failure_line.h"
#include "guardian.h"
#include "help.h"
#include "interruption.h"
#include "remarks.h"

namespace ptzctl {

inline constexpr char kTarget[] = "localhost:48057";
inline constexpr char kUsageFormat[] =
    "Usage: %s -p <pan> -t <tilt> -z <zoom> -l <light>\n";
// The bound on each stop sent after an interruption: whoever interrupts
// wants the run to end soon, and a driver that answers answers quickly.
inline constexpr std::chrono::milliseconds kStopCallTimeout =
    std::chrono::seconds(3);
// How long a run waits at most, before its first request, for the guardians
// of runs that were killed to send their stops: the guardians send them
// together, each bounded by kStopCallTimeout, once they have started, which
// takes a loaded or emulated machine a while.
inline constexpr std::chrono::milliseconds kStopsOfEndedRunsWait =
    3 * kStopCallTimeout + std::chrono::seconds(1);
// How long an interrupted run waits for a reader that does not read.
inline constexpr std::chrono::milliseconds kOutputGraceAfterSignal =
    std::chrono::seconds(1);

enum ExitStatus : int {
  kExitSuccess = 0,       // every call succeeded, or there was none
  kExitUsage = 1,         // a rejected command line, after the usage line
  kExitCallFailed = 2,    // every option was carried out, some call failed
  kExitSignalBase = 128,  // plus the number of the signal that ended the run
};

// The status code of a call that found no driver listening (gRPC's
// UNAVAILABLE).
inline constexpr int kCodeUnavailable = 14;
inline constexpr std::array<const char*, 3> kMoveMethods = {"zmcPan", "zmcTilt",
                                                            "zmcZoom"};

// How a run ended.
struct RunOutcome {
  int status = kExitSuccess;  // 128 + `signal` when a signal ended it
  int signal = 0;  // the signal that ended the run, which the process must
                   // end by; 0 when none did
};

// The move operation of `client` for `axis`.
template <typename Client>
std::optional<bool> MoveAxis(Client& client, Axis axis,
                             zmcentry::Direction direction) {
  switch (axis) {
    case kPan:
      return client.zmcPan(direction);
    case kTilt:
      return client.zmcTilt(direction);
    case kZoom:
      return client.zmcZoom(direction);
  }
  return std::nullopt;
}

// One run of ptzctl: carries out the options of a command line in order, one
// client operation each, and ends, also when a signal ends it early.
// `Client` is ZorPtzDriverClient in the program; it is a parameter so that
// the option processing can run without a network.
//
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
template <typename Client>
class Run {
 public:
  Run(Client& client, Interruption& interruption,
      ptz_common::OutputQueue& output, GuardianLink guardian = GuardianLink(),
      bool stderr_is_terminal = false)
      : client_(client),
        interruption_(interruption),
        output_(output),
        guardian_(guardian),
        axes_([guardian](AxisSet axes) { guardian.Tell(axes); }),
        remarks_(stderr_is_terminal) {}

  RunOutcome CarryOut(int argc, char* argv[]) {
    const int status = CarryOutOptions(argc, argv);
    if (interruption_.signal() == 0) {
      {
        // Without a signal, the run waits for its reader as any command
        // does.
        HintIfNoDriver();
        const ArmedCall armed(&interruption_, [this] { output_.CutShort(); });
        output_.Flush();
      }
      if (interruption_.signal() == 0) {
        guardian_.RunOver();
        if (interruption_.CloseForExit()) return RunOutcome{status, 0};
        // A signal came in at the last moment, and is on its way.
        guardian_.Tell(axes_.maybe_moving());
        interruption_.AwaitSignal();
      }
    }
    return EndInterrupted();
  }

 private:
  // Returns the exit status, unless a signal ends the options first.
  int CarryOutOptions(int argc, char* argv[]) {
    const CommandLineScan scan = ScanCommandLine(argc, argv);
    switch (scan.asked) {
      case CommandLineScan::kHelp:
        output_.Out(HelpText());
        return kExitSuccess;
      case CommandLineScan::kVersion:
        output_.Out(VersionText());
        return kExitSuccess;
      case CommandLineScan::kRun:
        break;
    }
    verbose_ = scan.verbose;
    remarks_ = remarks_ || verbose_;
    if (remarks_ && !scan.ignored.empty()) {
      output_.Err(IgnoredWordsRemark(scan.ignored));
    }
    if (scan.timed && scan.rejected) return Usage(argv[0], *scan.rejected);
    if (const auto why = client_.Unusable()) {
      output_.Err("ptzctl: " + ptz_common::EscapeControlCharacters(*why) +
                  "; no call was made\n");
      return kExitCallFailed;
    }
    bool any_call_failed = false;
    if (scan.driver_wait && !AwaitDriver(*scan.driver_wait)) {
      any_call_failed = true;
    }
    optind = 0;  // glibc: start afresh, also when a process parses again
    opterr = 0;  // the scan has the messages
    for (int option; interruption_.signal() == 0 &&
                     (option = getopt_long(argc, argv, kOptionString,
                                           kLongOptions, nullptr)) != -1;) {
      if (MakesRequest(option)) {
        LetEndedRunsStopFirst();
        if (interruption_.signal() != 0) break;
      }
      if (remarks_ &&
          (option == 'p' || option == 't' || option == 'z' || option == 'l')) {
        if (auto remark = ArgumentRemark(static_cast<char>(option), optarg)) {
          output_.Err(std::move(*remark));
        }
      }
      std::optional<bool> outcome = true;
      switch (option) {
        case 'p':
          outcome = Move(kPan, DirectionFromArgument(optarg));
          break;
        case 't':
          outcome = Move(kTilt, DirectionFromArgument(optarg));
          break;
        case 'z':
          outcome = Move(kZoom, DirectionFromArgument(optarg));
          break;
        case 'l': {
          const bool on = LightFromArgument(optarg);
          outcome = Timed(std::string("zmcLight ") + (on ? "on" : "off"),
                          [&] { return client_.zmcLight(on); });
          break;
        }
        case 'r':
          outcome =
              Timed("zmcReset true", [&] { return client_.zmcReset(true); });
          break;
        case 'w':
          // Valid: a timed line with a rejected word does not get here.
          Wait(optarg,
               WaitFromArgument(optarg).value_or(std::chrono::nanoseconds(0)));
          break;
        case 'W':
        case 'v':
        case 'h':
        case kVersionOption:
          break;  // taken by the scan
        default: {
          const int status = Usage(argv[0], scan.rejected.value_or(""));
          if (remarks_ && axes_.maybe_moving() != 0) {
            output_.Err(LeftMovingRemark(axes_.maybe_moving()));
          }
          return status;
        }
      }
      if (!outcome) any_call_failed = true;
    }
    return any_call_failed ? kExitCallFailed : kExitSuccess;
  }

  std::optional<bool> Move(Axis axis, zmcentry::Direction direction) {
    axes_.Requesting(axis);
    const std::string request = std::string(kMoveMethods[axis]) + " " +
                                (direction == zmcentry::posi   ? "posi"
                                 : direction == zmcentry::nega ? "nega"
                                                               : "stop");
    const std::optional<bool> outcome =
        Timed(request, [&] { return MoveAxis(client_, axis, direction); });
    if (direction == zmcentry::stop && outcome) axes_.Stopped(axis);
    return outcome;
  }

  // Makes one call, noting a driver that could not be reached, and with -v
  // tells what it did.
  template <typename Call>
  std::optional<bool> Timed(const std::string& request, Call call) {
    const auto started = std::chrono::steady_clock::now();
    const std::optional<bool> state = call();
    const int code = state ? 0 : client_.last_code();
    no_driver_ = no_driver_ || code == kCodeUnavailable;
    if (verbose_) {
      output_.Err(CallRemark(
          {request, state, code, std::chrono::steady_clock::now() - started}));
    }
    return state;
  }

  void Wait(const char* argument, std::chrono::nanoseconds duration) {
    const auto started = std::chrono::steady_clock::now();
    const bool finished = interruption_.Wait(duration);
    if (verbose_) {
      output_.Err(WaitRemark(
          argument, std::chrono::steady_clock::now() - started, !finished));
    }
  }

  static bool MakesRequest(int option) {
    return option == 'p' || option == 't' || option == 'z' || option == 'l' ||
           option == 'r';
  }

  // The guardian of a run that was killed may still be sending its stops:
  // this run's first request must not overtake them.
  void LetEndedRunsStopFirst() {
    if (ended_runs_checked_) return;
    ended_runs_checked_ = true;
    const auto give_up =
        std::chrono::steady_clock::now() + kStopsOfEndedRunsWait;
    while (guardian_.StopsOwedByEndedRuns() &&
           std::chrono::steady_clock::now() < give_up &&
           interruption_.Wait(std::chrono::milliseconds(5))) {
    }
  }

  // -W: waits for the driver to accept a connection, and reports a driver
  // that did not in time as a failed call would.
  bool AwaitDriver(std::chrono::nanoseconds limit) {
    const auto started = std::chrono::steady_clock::now();
    const bool connected = client_.AwaitDriver(limit);
    const bool interrupted = interruption_.signal() != 0;
    if (verbose_) {
      output_.Err(DriverWaitRemark(limit,
                                   std::chrono::steady_clock::now() - started,
                                   connected     ? DriverWait::kConnected
                                   : interrupted ? DriverWait::kInterrupted
                                                 : DriverWait::kNoDriver));
    }
    if (connected || interrupted) return true;
    no_driver_ = true;
    output_.Out(FailureLine(kCodeUnavailable, NoDriverWithinMessage(limit)));
    return false;
  }

  void HintIfNoDriver() {
    if (remarks_ && no_driver_) output_.Err(kNoDriverHint);
  }

  RunOutcome EndInterrupted() {
    const int signal_number = interruption_.signal();
    interruption_.BeginStopping();
    if (verbose_) {
      output_.Err(InterruptionRemark(signal_number, axes_.maybe_moving()));
    }
    client_.set_call_timeout(kStopCallTimeout);
    for (const Axis axis : kAxes) {
      if (interruption_.phase() == Phase::kAbandoned) break;
      if (axes_.MaybeMoving(axis)) Move(axis, zmcentry::stop);
    }
    HintIfNoDriver();
    output_.FlushFor(kOutputGraceAfterSignal);
    guardian_.RunOver();
    return RunOutcome{kExitSignalBase + signal_number, signal_number};
  }

  // The name the program was started by is the user's text too.
  int Usage(const char* argv0, const std::string& message) {
    const std::string program = ptz_common::EscapeControlCharacters(argv0);
    output_.Err(program + ": " + message + "\n");
    std::string usage(std::snprintf(nullptr, 0, kUsageFormat, program.c_str()),
                      '\0');
    std::snprintf(usage.data(), usage.size() + 1, kUsageFormat,
                  program.c_str());
    output_.Err(std::move(usage));
    return kExitUsage;
  }

  Client& client_;
  Interruption& interruption_;
  ptz_common::OutputQueue& output_;
  const GuardianLink guardian_;
  AxesInMotion axes_;
  bool remarks_;          // warnings and the hint go to standard error
  bool verbose_ = false;  // -v: and a line for each call and wait
  bool no_driver_ = false;
  bool ended_runs_checked_ = false;
};

template <typename Client>
RunOutcome RunCommandLine(int argc, char* argv[], Client& client,
                          Interruption& interruption,
                          ptz_common::OutputQueue& output,
                          GuardianLink guardian = GuardianLink(),
                          bool stderr_is_terminal = false) {
  return Run<Client>(client, interruption, output, guardian, stderr_is_terminal)
      .CarryOut(argc, argv);
}

}  // namespace ptzctl

#endif  // PTZCTL_COMMAND_LINE_H_
