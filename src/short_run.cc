#include "short_run.h"

#include <absl/synchronization/mutex.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace ptzctl {

void PrepareShortRun() {
  // One arena serves a short run; gRPC's threads would each set up their
  // own (measured: -0.4 ms of wall time with no option, -0.6 ms with five).
  mallopt(M_ARENA_MAX, 1);
  // Debian builds Abseil with its debug checks, so every lock inside gRPC
  // would also feed the deadlock detector (-0.4 ms and -0.9 ms).
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
}

void EndShortRun(int status) {
  // gRPC's teardown would join its six threads first (-2.4 ms and -1.6 ms).
  std::cout.flush();
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace ptzctl
