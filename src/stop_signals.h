#ifndef PTZCTL_STOP_SIGNALS_H_
#define PTZCTL_STOP_SIGNALS_H_

#include "interruption.h"

namespace ptzctl {

// Turns SIGINT, SIGTERM and SIGHUP into Raise() calls on the returned
// Interruption, each with the time it arrived. Their handler only admits the
// signal and writes it into a pipe; a thread of its own reads it and raises,
// so nothing but that runs in a handler. Only that thread takes them: call
// this before starting the threads of gRPC, which keep them blocked. Once the
// run has closed the Interruption for its exit, the handler ends the process by
// the signal instead. A signal that was ignored when the program started
// (nohup, a background job) stays ignored. The Interruption lives until the
// process ends.
Interruption& WatchStopSignals();

// Ends the process by `signal_number` with its default action, as if the
// signal had not been caught, so that a calling shell sees the run ended by
// it (and a script that ran it stops too). Async-signal-safe. Returns only if
// that fails.
void EndBySignal(int signal_number);

}  // namespace ptzctl

#endif  // PTZCTL_STOP_SIGNALS_H_
