/*
 * Pairs each axis with an error text, empty when its stop succeeded, and draws both the report and
 * the exit status from those pairs.
 */
#include "stop_only.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "client.h"
#include "constants.h"

namespace ptzctl {

int SendStopsAfterAbruptEnd(const AbruptEnd& end,
                            ptz_common::OutputQueue& output) {
  ZorPtzDriverClient client(kTarget, kStopCallTimeout);
  std::vector<std::pair<Axis, std::string>> stops;
  // Nothing can be sent, so each axis of `end` carries the same reason into the report.
  if (const auto why = client.Unusable()) {
    for (const Axis axis : kAxes) {
      if ((end.axes & AxisBit(axis)) != 0) stops.emplace_back(axis, *why);
    }
  } else {
    stops = client.StopTogether(end.axes);
  }
  output.Err(AbruptEndReport(end, stops));
  output.FlushFor(kOutputGraceAfterSignal);
  // Output that misses the grace period does not alter the status.
  const bool all_stopped =
      std::all_of(stops.begin(), stops.end(),
                  [](const auto& stop) { return stop.second.empty(); });
  return all_stopped ? kExitSuccess : kExitCallFailed;
}

}  // namespace ptzctl
