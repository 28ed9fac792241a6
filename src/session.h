#ifndef PTZCTL_SESSION_H_
#define PTZCTL_SESSION_H_

#include "front_end.h"
#include "input_lines.h"

namespace ptzctl {

// A session ("-" on the command line): carries out each line of `lines` as
// it comes, stopping the axes whose hold runs out meanwhile, until the
// input ends or a signal ends the run. Each line is checked whole before
// its first call; a rejected line is named on standard error by its number
// and sends nothing, and the session goes on. A last line without its
// newline is rejected: whoever wrote it may have died in the middle. False
// if a line was rejected or the input could not be read.
bool CarryOutSession(const FrontEnd& front_end, LineSource& lines);

}  // namespace ptzctl

#endif  // PTZCTL_SESSION_H_
