/*
 * Builds the two texts that the program shows about itself, the usage help and the version notice.
 * Both functions only return a new string that ends in a newline; they print nothing, so the
 * choice of stream and exit status stays with the caller. The help is fixed text, while the
 * version notice is put together from macros that the build must define as string literals.
 */
#include "help.h"

namespace ptzctl {

// From the build, which reconfigures when the commit changes; this file
// alone is compiled again then.
const char kVersion[] = PTZ_VERSION;

// The numbers in this text (the port, the 86400 second limit, the 0.3 s of a key's move, the exit
// statuses) are typed in by hand and tied to no constant, so a change to that behaviour has to be
// repeated here.
std::string HelpText() {
  // A raw literal: line breaks and leading spaces reach the reader exactly as typed, and
  // backslashes are not escapes. Quotes and parentheses may appear freely, but a closing
  // parenthesis directly followed by a double quote would end the text early.
  return R"(Usage: ptzctl [-W SECONDS] [-p N] [-t N] [-z N] [-l N] [-r] [-w SECONDS]
              [-v] [--hold SECONDS] [--json]... [-]
       ptzctl --keys [--hold SECONDS] [-W SECONDS]
Sends each option, in the order given, as one call to the pan/tilt/zoom
driver service at localhost:48057. With "-", then reads lines of options
from standard input and carries out each as it arrives, over one connection.
With --keys, moves the unit from a terminal: a held key moves, a released
key stops (left/right pan, up/down tilt, +/- zoom, space stop, l light,
r reset, ? keys, q quit).

  -p N        pan: N >= 1 moves positive, N <= -1 negative, else stops
  -t N        tilt, as -p
  -z N        zoom, as -p
  -l N        light: on when the integer N is greater than 0, else off
  -r          reset the unit
  -w SECONDS  wait SECONDS (0 to 86400, a fraction allowed) before going on
  -W SECONDS  before the first call, wait up to SECONDS for the driver to
              accept a connection (at boot: ptzctl -W 60 && ...)
  -v          tell each call, its reply and its time on standard error
  --hold SECONDS
              stop each axis SECONDS after its last move (a dead-man's
              hold); with "-", also stop what moves at the end of input
  --json      print one JSON object per call on standard output, one
              answer per line of a session, and one naming the axes
              that may be left moving
  --keys      move the unit with the terminal's keys; a move lasts 0.3 s
              (or --hold) after its key's last repeat
  -h, --help  show this help and exit
  --version   show the version and exit

A failed call prints "CODE: MESSAGE" on standard output; the run goes on.
A command line with -w, -W, --hold or "-" is checked whole first: a mistake
anywhere in it sends nothing. So is each line of input: a rejected line is
named on standard error, and the lines after it are carried out. Ctrl-C,
SIGTERM or SIGHUP stops every axis the run may have left moving; so does
its guardian (ptz-guardian) if ptzctl is killed in a run that would have
stopped its moves itself.

Exit status: 0 when every call succeeded, 1 for a bad command line or line
of input, 2 when a call failed, 128+N when signal N ended the run (after
the stops).

Examples:
  ptzctl -p 1 -w 2 -p 0     pan positive for two seconds, then stop
  ptzctl -W 60 -r -l 1      at boot: reset and light on once the driver is up
  ptzsim -- ./aim.sh        try a script against a simulated driver

Full documentation: man ptzctl where installed; in a source tree, after a
build, man -l build/default/docs/ptzctl.1 (and README.md).
)";
}

std::string VersionText() {
  // The first operand must be a std::string, because two character arrays cannot be added. The
  // literals and macros after kVersion are joined by the compiler into one before either + runs,
  // so a macro defined as a bare number would not compile.
  return std::string("ptzctl ") + kVersion +
         "\n"
         "Build: " PTZ_BUILD
         ".\n"
         "Copyright (C) " PTZ_COPYRIGHT_YEAR
         " ptzctl developers.\n"
         "License Apache-2.0: <https://www.apache.org/licenses/LICENSE-2.0>.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace ptzctl
