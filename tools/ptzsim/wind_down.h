#ifndef PTZSIM_WIND_DOWN_H_
#define PTZSIM_WIND_DOWN_H_

#include <algorithm>
#include <chrono>

namespace ptzsim {

// How ptzsim stops serving once it is asked to. One interruption often
// reaches a whole process group at once (Ctrl-C on a terminal reaches the
// script, ptzsim and ptzctl), and ptzctl then sends its stops; so ptzsim goes
// on answering on the connections already open until its clients have
// fallen quiet, within a bound that no client can stretch.
struct WindDown {
  using Clock = std::chrono::steady_clock;
  // Quiet for this long after the request to stop: nothing more is coming.
  static constexpr std::chrono::milliseconds kQuiet{500};
  static constexpr std::chrono::seconds kLimit{5};
  // Signals closer than this to the first are the same interruption; a
  // later one ends serving at once.
  static constexpr std::chrono::seconds kSameInterruption{1};

  // When ptzsim was asked to stop, or when its command ended.
  Clock::time_point began;

  // Whether serving may end at `now`: no call has been in flight, begun or
  // answered for kQuiet since the request to stop, or kLimit has passed.
  [[nodiscard]] bool Over(Clock::time_point now,
                          Clock::time_point last_activity,
                          int calls_in_flight) const {
    if (now - began >= kLimit) return true;
    return calls_in_flight == 0 &&
           now - std::max(began, last_activity) >= kQuiet;
  }
};

}  // namespace ptzsim

#endif  // PTZSIM_WIND_DOWN_H_
