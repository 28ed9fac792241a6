#ifndef PTZCTL_STOP_SIGNALS_H_
#define PTZCTL_STOP_SIGNALS_H_

#include "interruption.h"

namespace ptzctl {

// Turns SIGINT, SIGTERM and SIGHUP into Raise() calls on the returned
// Interruption, each with the time it arrived. Their handler only admits the
// signal and writes it into a pipe; a thread of its own reads it and raises,
// so nothing but that runs in a handler. Only that thread takes them: call
// this before starting the threads of gRPC, which keep them blocked. Once the
// run has closed the Interruption for its exit, the handler lets the process
// end with its status. SIGTSTP suspends the process only while nothing may be
// moving (Interruption::SuspendIfStill), and is refused otherwise, with a
// line on standard error when it is a terminal. A signal that was ignored
// when the program started (nohup, a background job) stays ignored. The
// Interruption lives until the process ends.
Interruption& WatchStopSignals();

// Makes SIGQUIT (Ctrl-\) a stop signal like SIGINT, as --keys wants: a
// person at the keys who presses it means to stop. Otherwise it keeps its
// default, which ends the process (the guardian then stops what moves).
void InterruptOnQuit();

// Ends the process by `signal_number` with its default action, as if the
// signal had not been caught, so that a calling shell sees the run ended by
// it (and a script that ran it stops too). Async-signal-safe. Returns only if
// that fails.
void EndBySignal(int signal_number);

}  // namespace ptzctl

#endif  // PTZCTL_STOP_SIGNALS_H_
