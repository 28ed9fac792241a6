#ifndef PTZCTL_FRONT_END_H_
#define PTZCTL_FRONT_END_H_

#include <optional>

#include "common/output_queue.h"
#include "reporter.h"
#include "run.h"

namespace ptzctl {

// What the front-ends (the command line's words, a session's lines, the
// keys) share: the run they drive, and how they speak to whoever started it.
struct FrontEnd {
  Run& run;
  ptz_common::OutputQueue& output;
  Reporters& reporters;
  Reporter& verbose;  // -v's remarks, which a session's line may ask for
  bool remarks;       // warnings for a person (see remarks.h)
  const char* argv0;  // the name the program was started by
};

// Waits for the next input of `source` (a session's lines or the keys),
// stopping each axis whose hold runs out meanwhile; `before_each_wait` runs
// after those stops. Nothing once a signal has ended the run.
template <typename Source, typename BeforeEachWait>
auto NextInput(Run& run, Source& source, BeforeEachWait before_each_wait)
    -> std::optional<decltype(source.Next(std::nullopt))> {
  for (;;) {
    run.StopHeldAxesDue();
    before_each_wait();
    if (run.interrupted()) return std::nullopt;
    auto input = source.Next(run.holds().Next());
    if (input.kind != decltype(input)::kDeadline) return input;
  }
}

}  // namespace ptzctl

#endif  // PTZCTL_FRONT_END_H_
