#ifndef PTZCTL_COMMAND_LINE_SCAN_H_
#define PTZCTL_COMMAND_LINE_SCAN_H_

#include <getopt.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ptzctl {

// The options, for getopt_long: -p, -t, -z and -l with their argument, -r,
// -w and -W with their seconds, -v, and -h or --help and --version.
inline constexpr char kOptionString[] = "p:t:z:l:rw:W:vh";
inline constexpr int kVersionOption = 0x100;  // has no letter
inline constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0}};

// What a command line asks for as a whole, known before any of its options
// is carried out: help or the version instead of a run (the first of them
// wins, unless a rejected word comes before it), a verbose run (-v
// anywhere), a wait for the driver (-W), whether the line is timed, the
// first word that is rejected, and the words that are not options.
struct CommandLineScan {
  enum Asked { kRun, kHelp, kVersion };
  Asked asked = kRun;
  bool verbose = false;
  // A timed line (-w or -W anywhere) moves the unit for a while: it is
  // checked whole, and a rejected word anywhere in it sends nothing. Any
  // other line is carried out up to its rejected word.
  bool timed = false;
  // The seconds of the last -W: how long to wait for the driver to accept a
  // connection before the first call.
  std::optional<std::chrono::nanoseconds> driver_wait;
  // The message for the first rejected word, as getopt would word it
  // ("invalid option -- 'x'") or for a bad number of seconds ("invalid wait
  // time '2s'"), with the word's control characters escaped.
  std::optional<std::string> rejected;
  std::vector<std::string> ignored;  // empty when a word was rejected
};

// Scans without a word on standard error. getopt may permute `argv`, as the
// run's own pass over it would.
CommandLineScan ScanCommandLine(int argc, char* argv[]);

}  // namespace ptzctl

#endif  // PTZCTL_COMMAND_LINE_SCAN_H_
