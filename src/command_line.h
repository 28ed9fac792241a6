#ifndef PTZCTL_COMMAND_LINE_H_
#define PTZCTL_COMMAND_LINE_H_

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "arguments.h"

namespace ptzctl {

inline constexpr char kTarget[] = "localhost:48057";
inline constexpr char kOptionString[] = "p:t:z:l:r";
inline constexpr char kUsageFormat[] =
    "Usage: %s -p <pan> -t <tilt> -z <zoom> -l <light>\n";

enum ExitStatus : int {
  kExitSuccess = 0,     // every call succeeded, or there was none
  kExitUsage = 1,       // a rejected command line, after the usage line
  kExitCallFailed = 2,  // every option was carried out, some call failed
};

// Carries out the options of `argv` in order, one client operation each, and
// returns the exit status. `Client` is ZorPtzDriverClient in the program; it
// is a parameter so that the option processing can run without a network.
// getopt may permute `argv`.
template <typename Client>
int RunCommandLine(int argc, char* argv[], Client& client) {
  bool any_call_failed = false;
  auto note = [&any_call_failed](std::optional<bool> outcome) {
    if (!outcome) any_call_failed = true;
  };
  optind = 0;  // glibc: start afresh, also when a process parses again
  for (int option; (option = getopt(argc, argv, kOptionString)) != -1;) {
    switch (option) {
      case 'p':
        note(client.zmcPan(DirectionFromArgument(optarg)));
        break;
      case 't':
        note(client.zmcTilt(DirectionFromArgument(optarg)));
        break;
      case 'z':
        note(client.zmcZoom(DirectionFromArgument(optarg)));
        break;
      case 'l':
        note(client.zmcLight(LightFromArgument(optarg)));
        break;
      case 'r':
        note(client.zmcReset(true));
        break;
      default:  // getopt has already said why
        std::fprintf(stderr, kUsageFormat, argv[0]);
        return kExitUsage;
    }
  }
  return any_call_failed ? kExitCallFailed : kExitSuccess;
}

}  // namespace ptzctl

#endif  // PTZCTL_COMMAND_LINE_H_
