#ifndef PTZCTL_COMMAND_LINE_SCAN_H_
#define PTZCTL_COMMAND_LINE_SCAN_H_

#include <getopt.h>

#include <string>
#include <vector>

namespace ptzctl {

// The options, for getopt_long: -p, -t, -z and -l with their argument, -r,
// -w with its seconds, -v, and -h or --help and --version.
inline constexpr char kOptionString[] = "p:t:z:l:rw:vh";
inline constexpr int kVersionOption = 0x100;  // has no letter
inline constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0}};

// What a command line asks for as a whole, known before any of its options
// is carried out: help or the version instead of a run (the first of them
// wins), a verbose run (-v anywhere), and the words that are not options.
// A word that getopt rejects ends the scan: the run reports it in its place,
// after carrying out the options before it.
struct CommandLineScan {
  enum Asked { kRun, kHelp, kVersion };
  Asked asked = kRun;
  bool verbose = false;
  std::vector<std::string> ignored;  // empty when the scan ended early
};

// Scans without a word on standard error. getopt may permute `argv`, as the
// run's own pass over it would.
CommandLineScan ScanCommandLine(int argc, char* argv[]);

// The words of getopt's own message for the word it has just rejected
// ("invalid option -- 'x'"), which opterr = 0 keeps it from printing.
std::string GetoptMessage(char* argv[]);

}  // namespace ptzctl

#endif  // PTZCTL_COMMAND_LINE_SCAN_H_
