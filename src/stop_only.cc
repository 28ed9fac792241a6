#include "stop_only.h"

#include <string>
#include <utility>
#include <vector>

#include "client.h"
#include "command_line.h"

namespace ptzctl {

int SendStopsAfterAbruptEnd(const AbruptEnd& end, OutputQueue& output) {
  std::string failure;
  ZorPtzDriverClient client(
      DriverChannel(kTarget), kStopCallTimeout, nullptr,
      [&failure](std::string line) { failure = std::move(line); });
  std::vector<std::pair<Axis, std::string>> stops;
  bool all_stopped = true;
  for (const Axis axis : kAxes) {
    if ((end.axes & AxisBit(axis)) == 0) continue;
    failure.clear();
    const bool stopped = MoveAxis(client, axis, zmcentry::stop).has_value();
    if (!failure.empty() && failure.back() == '\n') failure.pop_back();
    stops.emplace_back(axis, stopped ? "" : failure);
    all_stopped = all_stopped && stopped;
  }
  output.Err(AbruptEndReport(end, stops));
  output.FlushFor(kOutputGraceAfterSignal);
  return all_stopped ? kExitSuccess : kExitCallFailed;
}

}  // namespace ptzctl
