#ifndef PTZSIM_LOG_FORMAT_H_
#define PTZSIM_LOG_FORMAT_H_

#include <array>
#include <cstdint>
#include <string>

#include "driver_service.h"

namespace ptzsim {

// Requests answered per method, in the service's method order.
using RequestCounts = std::array<uint64_t, kMethodNames.size()>;

// One line each, without the newline: as text for people, or as one JSON
// object for tests and tools.
std::string FormatCall(const CallRecord& call, bool json);
std::string FormatListening(const std::string& address, int port, bool json);
// The requests per method, and the axes whose motion `unit` still has on
// (also at a limit), which a script should have stopped.
std::string FormatSummary(const RequestCounts& counts,
                          const SimulatedUnit::State& unit, bool json);

}  // namespace ptzsim

#endif  // PTZSIM_LOG_FORMAT_H_
