#ifndef PTZSIM_LOG_FORMAT_H_
#define PTZSIM_LOG_FORMAT_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "driver_service.h"

namespace ptzsim {

// What the summary at stop reports.
struct Tally {
  std::array<uint64_t, kMethodNames.size()> requests{};  // per method
  uint64_t not_delivered = 0;  // answers whose client had gone
  void Count(const CallRecord& call);
};

// One line each, without the newline: as text for people, or as one JSON
// object for tests and tools. Text from elsewhere (status messages) has its
// control characters escaped; JSON is always valid UTF-8.
std::string FormatCall(const CallRecord& call, bool json);
std::string FormatListening(const std::vector<std::string>& addresses, int port,
                            bool json);
// A request of `call` that cut another client's move.
std::string FormatOverlap(const CallRecord& call, const Overlap& overlap,
                          bool json);
// The requests per method, the overlaps (named in the text only when there
// were any), and the axes whose motion `unit` still has on (also at a
// limit), which a script should have stopped.
std::string FormatSummary(const Tally& tally,
                          const std::vector<Overlap>& overlaps,
                          const SimulatedUnit::State& unit, bool json);
// The overlaps as the text summary names them: "1 (pan: a stop from client
// 2 ended client 1's move)", the first few of many.
std::string OverlapsText(const std::vector<Overlap>& overlaps);
// Those axes as the text summary names them ("pan posi, zoom nega"), or "".
std::string LeftMoving(const SimulatedUnit::State& unit);

}  // namespace ptzsim

#endif  // PTZSIM_LOG_FORMAT_H_
