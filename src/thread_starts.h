#ifndef PTZCTL_THREAD_STARTS_H_
#define PTZCTL_THREAD_STARTS_H_

#include <optional>
#include <string>

namespace ptzctl {

// Threads that could not be started, gRPC's own included. gRPC goes on
// without a thread it could not start, and without its timer thread no call
// ends at its deadline: a process that could not start a thread must not
// make calls. The program notes every start (see short_run.cc); the rest of
// it asks here.

// Notes the result of pthread_create.
void NoteThreadStart(int result);

// Why a thread could not start ("cannot start a thread: Resource
// temporarily unavailable"), or nothing when every thread started.
std::optional<std::string> FailedThreadStart();

}  // namespace ptzctl

#endif  // PTZCTL_THREAD_STARTS_H_
