#ifndef PTZCTL_COMMAND_LINE_SCAN_H_
#define PTZCTL_COMMAND_LINE_SCAN_H_

#include <getopt.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ptzctl {

// The options, for getopt_long: -p, -t, -z and -l with their argument, -r,
// -w and -W with their seconds, -v, -h or --help, --version, and for a
// session or a bounded run --hold with its seconds and --json, and --keys.
inline constexpr char kOptionString[] = "p:t:z:l:rw:W:vh";
// Long options without a letter.
inline constexpr int kVersionOption = 0x100;
inline constexpr int kHoldOption = 0x101;
inline constexpr int kJsonOption = 0x102;
inline constexpr int kKeysOption = 0x103;
inline constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"hold", required_argument, nullptr, kHoldOption},
    {"json", no_argument, nullptr, kJsonOption},
    {"keys", no_argument, nullptr, kKeysOption},
    {nullptr, 0, nullptr, 0}};

// The word that makes a run a session: lines of options read from standard
// input.
inline constexpr char kSessionWord[] = "-";

// What a command line asks for as a whole, known before any of its options
// is carried out: help or the version instead of a run (the first of them
// wins, unless a rejected word comes before it), a verbose run (-v
// anywhere), a wait for the driver (-W), whether the line is timed, a
// session, a hold or JSON, the first word that is rejected, and the words
// that are not options.
struct CommandLineScan {
  enum Asked { kRun, kHelp, kVersion };
  Asked asked = kRun;
  bool verbose = false;
  // A timed line (-w, -W or --hold anywhere) moves the unit for a while: it
  // is checked whole, and a rejected word anywhere in it sends nothing. Any
  // other line is carried out up to its rejected word.
  bool timed = false;
  // The seconds of the last -W: how long to wait for the driver to accept a
  // connection before the first call.
  std::optional<std::chrono::nanoseconds> driver_wait;
  // The word "-": after the command line's own options, lines of options
  // follow on standard input. A session is checked whole, as a timed line.
  bool session = false;
  // --hold: how long an axis moves after its last move request before the
  // run stops it (see Holds).
  std::optional<std::chrono::nanoseconds> hold;
  bool json = false;  // --json: one JSON object per call on standard output
  // --keys: a person moves the unit with the terminal's keys. It takes no
  // other words but --hold and -W, and is checked whole.
  bool keys = false;
  // The message for the first rejected word, as getopt would word it
  // ("invalid option -- 'x'") or for a bad number of seconds ("invalid wait
  // time '2s'"), with the word's control characters escaped.
  std::optional<std::string> rejected;
  std::vector<std::string> ignored;  // empty when a word was rejected
  // Whether the run may have to stop an axis that it moved itself: one of
  // its options stops an axis that an earlier one moved, it waits (-w)
  // while an axis may be moving, or it holds its moves (--hold, a session,
  // --keys). Counts only what is carried out: nothing of a line that is
  // rejected whole, and the options before the rejected word of any other.
  // A run that plans no stop leaves each axis as its last option for it
  // said, and needs no guardian.
  bool plans_stop = false;
};

// Where the words come from: a line of a session may hold what a command
// line holds, but not what belongs to the whole session (--hold, --json,
// --keys and "-" itself).
enum class ScanScope { kCommandLine, kSessionLine };

// Scans without a word on standard error. getopt may permute `argv`, as the
// run's own pass over it would.
CommandLineScan ScanCommandLine(int argc, char* argv[],
                                ScanScope scope = ScanScope::kCommandLine);

// Whether main's command line plans a stop of its own: a scan that leaves
// `argv` as it is, for the start of the run, before anything else has read
// it.
bool PlansStop(int argc, char* const argv[]);

}  // namespace ptzctl

#endif  // PTZCTL_COMMAND_LINE_SCAN_H_
