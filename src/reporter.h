#ifndef PTZCTL_REPORTER_H_
#define PTZCTL_REPORTER_H_

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "axes.h"
#include "call_json.h"
#include "remarks.h"
#include "zor_ptz_driver_entry.pb.h"

namespace ptzctl {

// One call that a run made, and its outcome.
struct CallReport {
  explicit CallReport(CallRequest made) : request(made) {}

  CallRequest request;
  std::optional<bool> state;  // the reply's; nothing when the call failed
  int code = 0;               // the status code, 0 when the call succeeded
  std::string message;        // the failure's message, as the driver sent it;
                              // "" when the call succeeded
  std::chrono::nanoseconds took{0};
  // For a move or a stop: its axis and direction.
  std::optional<Axis> axis;
  zmcentry::Direction direction = zmcentry::stop;
};

// How a run ended, as far as its reports go.
struct RunEnd {
  AxisSet maybe_moving = 0;  // the axes the run may have left moving
  std::optional<NoDriverCause> no_driver_cause;  // when a call found none
};

// What a run tells about itself as it goes: its calls, its waits and its
// end. The run makes the same calls whoever listens; each way of reporting
// (the failure lines, --json, the key panel, -v's remarks, the hint) is one
// implementation, and hears only what it reports.
class Reporter {
 public:
  virtual ~Reporter() = default;

  virtual void Called(const CallReport& /*call*/) {}
  // -W's wait found no driver within `limit`; `message` is its failure's.
  virtual void DriverNotFound(std::chrono::nanoseconds /*limit*/,
                              const std::string& /*message*/) {}
  // The run is over (it may be told again, after the stops of a signal).
  virtual void Ended(const RunEnd& /*end*/) {}

  // A session's line `number` is being carried out.
  virtual void Line(int /*number*/) {}
  // A session's line has ended, carried out or rejected; between lines
  // from here on.
  virtual void LineEnded(const LineEnd& /*end*/) {}
  // A wait of -w, shorter when a signal ended it.
  virtual void Waited(const char* /*argument*/,
                      std::chrono::nanoseconds /*took*/, bool /*cut_short*/) {}
  // A wait of -W for the driver, and how it ended.
  virtual void DriverWaited(std::chrono::nanoseconds /*limit*/,
                            std::chrono::nanoseconds /*took*/,
                            DriverWait /*outcome*/) {}
  // Before its first request, the run waited `took` for the stops of runs
  // that were killed, and gave up when `gave_up`. (A run that gives up says
  // so to everyone itself.)
  virtual void EndedRunsWaited(std::chrono::nanoseconds /*took*/,
                               bool /*gave_up*/) {}
  // A signal ended the run, which now stops `stopping`.
  virtual void Interrupted(int /*signal_number*/, AxisSet /*stopping*/) {}
};

// Tells each of its reporters, in the order they were added.
class Reporters final : public Reporter {
 public:
  void Add(Reporter& reporter) { all_.push_back(&reporter); }
  void Remove(Reporter& reporter) {
    all_.erase(std::remove(all_.begin(), all_.end(), &reporter), all_.end());
  }
  [[nodiscard]] bool Has(const Reporter& reporter) const {
    return std::find(all_.begin(), all_.end(), &reporter) != all_.end();
  }

  // `reporter` hears the run for as long as this lives, unless it already
  // did.
  class Added {
   public:
    Added(Reporters& reporters, Reporter* reporter)
        : reporters_(reporters),
          added_(reporter != nullptr && !reporters.Has(*reporter) ? reporter
                                                                  : nullptr) {
      if (added_ != nullptr) reporters_.Add(*added_);
    }
    ~Added() {
      if (added_ != nullptr) reporters_.Remove(*added_);
    }
    Added(const Added&) = delete;
    Added& operator=(const Added&) = delete;

   private:
    Reporters& reporters_;
    Reporter* added_;
  };

  void Called(const CallReport& call) override {
    for (Reporter* each : all_) each->Called(call);
  }
  void DriverNotFound(std::chrono::nanoseconds limit,
                      const std::string& message) override {
    for (Reporter* each : all_) each->DriverNotFound(limit, message);
  }
  void Ended(const RunEnd& end) override {
    for (Reporter* each : all_) each->Ended(end);
  }
  void Line(int number) override {
    for (Reporter* each : all_) each->Line(number);
  }
  void LineEnded(const LineEnd& end) override {
    for (Reporter* each : all_) each->LineEnded(end);
  }
  void Waited(const char* argument, std::chrono::nanoseconds took,
              bool cut_short) override {
    for (Reporter* each : all_) each->Waited(argument, took, cut_short);
  }
  void DriverWaited(std::chrono::nanoseconds limit,
                    std::chrono::nanoseconds took,
                    DriverWait outcome) override {
    for (Reporter* each : all_) each->DriverWaited(limit, took, outcome);
  }
  void EndedRunsWaited(std::chrono::nanoseconds took, bool gave_up) override {
    for (Reporter* each : all_) each->EndedRunsWaited(took, gave_up);
  }
  void Interrupted(int signal_number, AxisSet stopping) override {
    for (Reporter* each : all_) each->Interrupted(signal_number, stopping);
  }

 private:
  std::vector<Reporter*> all_;
};

}  // namespace ptzctl

#endif  // PTZCTL_REPORTER_H_
