#ifndef PTZSIM_SERVING_H_
#define PTZSIM_SERVING_H_

#include <csignal>
#include <optional>
#include <string>

#include "sim_log.h"
#include "sim_options.h"
#include "supervisor.h"

namespace ptzsim {

// Serves the simulated unit as `options` say, logging to `log`, starts the
// command if there is one, and carries out what `supervisor` decides until
// it shuts serving down; then writes the summary, and the picture of the
// run to `plot_fd` unless it is -1. The signals in `waited` must be blocked
// in every thread: they are taken here. Returns how ptzsim ends, or
// nothing, with the reason in `error`, when it cannot serve at all.
std::optional<Ending> Serve(const SimOptions& options, Log& log, int plot_fd,
                            const sigset_t& waited, Supervisor& supervisor,
                            std::string* error);

}  // namespace ptzsim

#endif  // PTZSIM_SERVING_H_
