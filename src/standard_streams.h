#ifndef PTZCTL_STANDARD_STREAMS_H_
#define PTZCTL_STANDARD_STREAMS_H_

namespace ptzctl {

// Opens /dev/null on whichever of standard input, output and error is
// closed, so that no descriptor that gRPC opens later takes its number and
// receives what the program prints. Returns whether standard output was
// closed.
bool OpenClosedStandardStreams();

}  // namespace ptzctl

#endif  // PTZCTL_STANDARD_STREAMS_H_
