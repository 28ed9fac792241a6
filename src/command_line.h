#ifndef PTZCTL_COMMAND_LINE_H_
#define PTZCTL_COMMAND_LINE_H_

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "arguments.h"
#include "axes.h"
#include "escaping.h"
#include "guardian.h"
#include "interruption.h"
#include "output_queue.h"

namespace ptzctl {

inline constexpr char kTarget[] = "localhost:48057";
inline constexpr char kOptionString[] = "p:t:z:l:rw:";
inline constexpr char kUsageFormat[] =
    "Usage: %s -p <pan> -t <tilt> -z <zoom> -l <light>\n";
// The bound on each stop sent after an interruption: whoever interrupts
// wants the run to end soon, and a driver that answers answers quickly.
inline constexpr std::chrono::milliseconds kStopCallTimeout =
    std::chrono::seconds(3);
// How long an interrupted run waits for a reader that does not read.
inline constexpr std::chrono::milliseconds kOutputGraceAfterSignal =
    std::chrono::seconds(1);

enum ExitStatus : int {
  kExitSuccess = 0,       // every call succeeded, or there was none
  kExitUsage = 1,         // a rejected command line, after the usage line
  kExitCallFailed = 2,    // every option was carried out, some call failed
  kExitSignalBase = 128,  // plus the number of the signal that ended the run
};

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
template <typename Client>
class Run {
 public:
  Run(Client& client, Interruption& interruption, OutputQueue& output,
      GuardianLink guardian = GuardianLink())
      : client_(client),
        interruption_(interruption),
        output_(output),
        guardian_(guardian),
        axes_([guardian](AxisSet axes) { guardian.Tell(axes); }) {}

  RunOutcome CarryOut(int argc, char* argv[]) {
    const int status = CarryOutOptions(argc, argv);
    if (interruption_.signal() == 0) {
      {
        // Without a signal, the run waits for its reader as any command
        // does.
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
    bool any_call_failed = false;
    optind = 0;  // glibc: start afresh, also when a process parses again
    opterr = 0;  // getopt's messages go through the output queue
    for (int option; interruption_.signal() == 0 &&
                     (option = getopt(argc, argv, kOptionString)) != -1;) {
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
        case 'l':
          outcome = client_.zmcLight(LightFromArgument(optarg));
          break;
        case 'r':
          outcome = client_.zmcReset(true);
          break;
        case 'w':
          if (const auto wait = WaitFromArgument(optarg)) {
            interruption_.Wait(*wait);
            break;
          }
          return Usage(argv[0], "invalid wait time '" +
                                    EscapeControlCharacters(optarg) + "'");
        default:
          return Usage(argv[0], GetoptMessage());
      }
      if (!outcome) any_call_failed = true;
    }
    return any_call_failed ? kExitCallFailed : kExitSuccess;
  }

  std::optional<bool> Move(Axis axis, zmcentry::Direction direction) {
    axes_.Requesting(axis);
    const std::optional<bool> outcome = MoveAxis(client_, axis, direction);
    if (direction == zmcentry::stop && outcome) axes_.Stopped(axis);
    return outcome;
  }

  RunOutcome EndInterrupted() {
    const int signal_number = interruption_.signal();
    interruption_.BeginStopping();
    client_.set_call_timeout(kStopCallTimeout);
    for (const Axis axis : kAxes) {
      if (interruption_.phase() == Phase::kAbandoned) break;
      if (axes_.MaybeMoving(axis)) Move(axis, zmcentry::stop);
    }
    output_.FlushFor(kOutputGraceAfterSignal);
    guardian_.RunOver();
    return RunOutcome{kExitSignalBase + signal_number, signal_number};
  }

  // The words of getopt's own message for the option it rejected.
  static std::string GetoptMessage() {
    const char* const found =
        optopt == ':' ? nullptr : std::strchr(kOptionString, optopt);
    const std::string letter(1, static_cast<char>(optopt));
    if (found != nullptr) {
      return "option requires an argument -- '" + letter + "'";
    }
    return "invalid option -- '" + letter + "'";
  }

  int Usage(const char* program, const std::string& message) {
    output_.Err(std::string(program) + ": " + message + "\n");
    std::string usage(std::snprintf(nullptr, 0, kUsageFormat, program), '\0');
    std::snprintf(usage.data(), usage.size() + 1, kUsageFormat, program);
    output_.Err(std::move(usage));
    return kExitUsage;
  }

  Client& client_;
  Interruption& interruption_;
  OutputQueue& output_;
  const GuardianLink guardian_;
  AxesInMotion axes_;
};

template <typename Client>
RunOutcome RunCommandLine(int argc, char* argv[], Client& client,
                          Interruption& interruption, OutputQueue& output,
                          GuardianLink guardian = GuardianLink()) {
  return Run<Client>(client, interruption, output, guardian)
      .CarryOut(argc, argv);
}

}  // namespace ptzctl

#endif  // PTZCTL_COMMAND_LINE_H_
