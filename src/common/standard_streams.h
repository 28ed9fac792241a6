#ifndef PTZ_COMMON_STANDARD_STREAMS_H_
#define PTZ_COMMON_STANDARD_STREAMS_H_

namespace ptz_common {

// Opens /dev/null on whichever of standard input, output and error is
// closed, so that no descriptor that gRPC opens later takes its number and
// receives what the program prints. A closed standard input becomes one
// that fails to read, not an empty one: a program that reads it learns that
// it was closed. Returns whether standard output was closed.
bool OpenClosedStandardStreams();

}  // namespace ptz_common

#endif  // PTZ_COMMON_STANDARD_STREAMS_H_
