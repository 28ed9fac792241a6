#ifndef PTZCTL_COMMAND_LINE_H_
#define PTZCTL_COMMAND_LINE_H_

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

#include "arguments.h"

namespace ptzctl {

inline constexpr char kTarget[] = "localhost:48057";
inline constexpr char kOptionString[] = "p:t:z:l:rw:";
inline constexpr char kUsageFormat[] =
    "Usage: %s -p <pan> -t <tilt> -z <zoom> -l <light>\n";
// The bound on each stop sent after an interruption: whoever interrupts
// wants the run to end soon, and a driver that answers answers quickly.
inline constexpr std::chrono::milliseconds kStopCallTimeout =
    std::chrono::seconds(3);

enum ExitStatus : int {
  kExitSuccess = 0,       // every call succeeded, or there was none
  kExitUsage = 1,         // a rejected command line, after the usage line
  kExitCallFailed = 2,    // every option was carried out, some call failed
  kExitSignalBase = 128,  // plus the number of the signal that ended the run
};

namespace internal {

enum Axis { kPan, kTilt, kZoom, kAxisCount };

// Sends a stop to every axis that the run's last move request for it set in
// motion, in axis order, unless a second signal ends the stops.
template <typename Client, typename Interrupt>
void StopAxesLeftMoving(const std::array<bool, kAxisCount>& moving,
                        Client& client, Interrupt& interruption) {
  using Move = std::optional<bool> (Client::*)(zmcentry::Direction);
  constexpr std::array<Move, kAxisCount> kMoves = {
      &Client::zmcPan, &Client::zmcTilt, &Client::zmcZoom};
  interruption.BeginStopping();
  client.set_call_timeout(kStopCallTimeout);
  for (int axis = 0; axis < kAxisCount; ++axis) {
    if (interruption.EndsCalls()) return;
    if (moving[axis]) (client.*kMoves[axis])(zmcentry::stop);
  }
}

}  // namespace internal

// Carries out the options of `argv` in order, one client operation each, and
// returns the exit status. `Client` is ZorPtzDriverClient and `Interrupt`
// Interruption in the program; they are parameters so that the option
// processing can run without a network or a signal.
//
// -w waits on `interruption`. Once it reports a signal, no further option is
// carried out: every axis whose last move request was not a stop gets a stop
// request (whether or not that move succeeded), and the status is 128 plus
// the signal's number. getopt may permute `argv`.
template <typename Client, typename Interrupt>
int RunCommandLine(int argc, char* argv[], Client& client,
                   Interrupt& interruption) {
  using internal::kPan;
  using internal::kTilt;
  using internal::kZoom;
  bool any_call_failed = false;
  auto note = [&any_call_failed](std::optional<bool> outcome) {
    if (!outcome) any_call_failed = true;
  };
  std::array<bool, internal::kAxisCount> moving{};
  auto move = [&moving](internal::Axis axis, const char* argument) {
    const zmcentry::Direction direction = DirectionFromArgument(argument);
    moving[axis] = direction != zmcentry::stop;
    return direction;
  };
  optind = 0;  // glibc: start afresh, also when a process parses again
  for (int option; interruption.signal() == 0 &&
                   (option = getopt(argc, argv, kOptionString)) != -1;) {
    switch (option) {
      case 'p':
        note(client.zmcPan(move(kPan, optarg)));
        break;
      case 't':
        note(client.zmcTilt(move(kTilt, optarg)));
        break;
      case 'z':
        note(client.zmcZoom(move(kZoom, optarg)));
        break;
      case 'l':
        note(client.zmcLight(LightFromArgument(optarg)));
        break;
      case 'r':
        note(client.zmcReset(true));
        break;
      case 'w':
        if (const auto wait = WaitFromArgument(optarg)) {
          interruption.Wait(*wait);
          break;
        }
        std::fprintf(stderr, "%s: invalid wait time '%s'\n", argv[0], optarg);
        std::fprintf(stderr, kUsageFormat, argv[0]);
        return kExitUsage;
      default:  // getopt has already said why
        std::fprintf(stderr, kUsageFormat, argv[0]);
        return kExitUsage;
    }
  }
  if (const int signal_number = interruption.signal()) {
    internal::StopAxesLeftMoving(moving, client, interruption);
    return kExitSignalBase + signal_number;
  }
  return any_call_failed ? kExitCallFailed : kExitSuccess;
}

}  // namespace ptzctl

#endif  // PTZCTL_COMMAND_LINE_H_
