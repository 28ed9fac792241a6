#ifndef PTZCTL_STOP_ONLY_H_
#define PTZCTL_STOP_ONLY_H_

#include "common/output_queue.h"
#include "guardian.h"

namespace ptzctl {

// The stop-only mode that the guardian starts in after an abrupt end: one stop
// request for each axis of `end`, all sent together, each bounded like the
// stops after an interruption, then one line on `output`'s standard error
// that says what happened. Returns the exit status: 0 when every stop
// succeeded, 2 otherwise.
int SendStopsAfterAbruptEnd(const AbruptEnd& end,
                            ptz_common::OutputQueue& output);

}  // namespace ptzctl

#endif  // PTZCTL_STOP_ONLY_H_
