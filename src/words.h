#ifndef PTZCTL_WORDS_H_
#define PTZCTL_WORDS_H_

#include <string>

#include "command_line_scan.h"
#include "front_end.h"

namespace ptzctl {

// Carries out the options of `argv` (a command line, or a session's line)
// in order, until a signal or a rejected word (of a line that is not
// checked whole) ends them. Returns kExitUsage after a rejected word, else
// kExitSuccess. getopt may permute `argv`.
int CarryOutWords(const FrontEnd& front_end, int argc, char* argv[],
                  const CommandLineScan& scan);

// Rejects the command line: `message`, then the usage line, on standard
// error. Returns kExitUsage.
int Usage(const FrontEnd& front_end, const std::string& message);

}  // namespace ptzctl

#endif  // PTZCTL_WORDS_H_
