#ifndef PTZ_COMMON_SIGNAL_SERIES_H_
#define PTZ_COMMON_SIGNAL_SERIES_H_

#include <chrono>

namespace ptz_common {

// The signals that ask a program to end, told apart by when they arrive.
// One interruption often comes as several signals: coreutils timeout signals
// the child and then its process group, Ctrl-C reaches every process of the
// terminal's foreground group (and ptzsim passes it on to its command's), a
// closed terminal sends SIGHUP from the shell and from the kernel. Signals
// within kSameInterruption of the first are that one interruption; a later
// one is someone insisting, because the ending takes too long.
class SignalSeries {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kSameInterruption{1};

  enum class Kind { kFirst, kSame, kLater };

  // Counts a signal that arrived at `at`.
  Kind Count(int signal_number, Clock::time_point at) {
    if (first_ == 0) {
      first_ = signal_number;
      first_at_ = at;
      return Kind::kFirst;
    }
    if (at - first_at_ < kSameInterruption) return Kind::kSame;
    insisted_ = true;
    return Kind::kLater;
  }

  // The first signal's number, or 0 while there was none.
  [[nodiscard]] int first() const { return first_; }
  // Whether a later signal has come.
  [[nodiscard]] bool insisted() const { return insisted_; }

 private:
  int first_ = 0;
  Clock::time_point first_at_;
  bool insisted_ = false;
};

}  // namespace ptz_common

#endif  // PTZ_COMMON_SIGNAL_SERIES_H_
