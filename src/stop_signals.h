#ifndef PTZCTL_STOP_SIGNALS_H_
#define PTZCTL_STOP_SIGNALS_H_

#include "interruption.h"

namespace ptzctl {

// Turns SIGINT, SIGTERM and SIGHUP into Raise() calls on the returned
// Interruption. Their handler only writes the signal's number into a pipe; a
// thread of its own reads it and raises, so nothing but that write runs in a
// handler. A signal that was ignored when the program started (nohup, a
// background job) stays ignored. The Interruption lives until the process
// ends.
Interruption& WatchStopSignals();

// Ends the process by `signal_number` with its default action, as if the
// signal had not been caught, so that a calling shell sees the run ended by
// it (and a script that ran it stops too). Returns only if that fails.
void EndBySignal(int signal_number);

}  // namespace ptzctl

#endif  // PTZCTL_STOP_SIGNALS_H_
