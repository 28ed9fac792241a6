#ifndef PTZCTL_SHORT_RUN_H_
#define PTZCTL_SHORT_RUN_H_

namespace ptzctl {

// A run of ptzctl lasts milliseconds, so start-up work and teardown that
// only pay off in a long-lived process are left out. Call it first in main,
// before any other thread exists. Changes nothing that a user sees.
void PrepareShortRun();

// Flushes what the run printed and ends the process with `status` at once,
// without the libraries' teardown: the kernel ends their threads and closes
// the connection.
[[noreturn]] void EndShortRun(int status);

}  // namespace ptzctl

#endif  // PTZCTL_SHORT_RUN_H_
