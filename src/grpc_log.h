#ifndef PTZCTL_GRPC_LOG_H_
#define PTZCTL_GRPC_LOG_H_

#include "common/output_queue.h"

namespace ptzctl {

// gRPC's own log lines. gRPC would write them to standard error raw, values
// of the driver's headers included, and by default its errors too, although
// a failed call is already reported by its failure line. So they are dropped,
// unless the user asks for them by setting GRPC_VERBOSITY; then they go to
// `output`'s standard error with their control characters escaped, and a
// stalled reader holds none of gRPC's threads. Either way, when gRPC aborts
// the process (a fatal error, a failed assertion), the last error it logged
// before, which says why, reaches standard error first, escaped. `output`
// must live until the process ends.
void RouteGrpcLog(ptz_common::OutputQueue& output);

}  // namespace ptzctl

#endif  // PTZCTL_GRPC_LOG_H_
