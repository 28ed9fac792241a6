#ifndef PTZCTL_RUN_H_
#define PTZCTL_RUN_H_

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "axes.h"
#include "common/output_queue.h"
#include "constants.h"
#include "driver_client.h"
#include "guardian.h"
#include "holds.h"
#include "interruption.h"
#include "remarks.h"
#include "reporter.h"
#include "zor_ptz_driver_entry.pb.h"

namespace ptzctl {

// How a run ended.
struct RunOutcome {
  int status = kExitSuccess;  // 128 + `signal` when a signal ended it
  int signal = 0;  // the signal that ended the run, which the process must
                   // end by; 0 when none did
};

// What a run does, whatever asks for it (the command line's words, a
// session's lines, the keys): its calls to the driver, its waits, the holds
// of --hold, and its end. Calls go out one at a time, in the order asked
// for, but for stops that fall due while a call is in flight (a hold that
// runs out, a failed stop sent again): each goes out at once, beside it.
//
// Its phases are the Interruption's. While running, a signal ends the
// front-end's work, a wait and the call in flight. Then the run is
// stopping: one stop request goes to every axis that may be moving (see
// AxesInMotion), in axis order, each bounded by kStopCallTimeout, unless a
// later signal abandons the rest. What the run printed gets
// kOutputGraceAfterSignal to reach its reader, and the outcome names the
// first signal. A signal that arrives at any time before the run's very
// last step (after the guardian has gone) is handled so.
//
// The guardian is told which axes may be moving before each request that
// changes it, and gets the final word and its farewell when the run ends.
// Everything the run tells goes to its `reporter`.
class Run {
 public:
  using Clock = Holds::Clock;

  // `now` tells the time that holds are counted in (tests script it).
  Run(DriverClient& client, Interruption& interruption,
      ptz_common::OutputQueue& output, const GuardianLink& guardian,
      Reporter& reporter, std::function<Clock::time_point()> now = Clock::now)
      : client_(client),
        interruption_(interruption),
        output_(output),
        guardian_(guardian),
        reporter_(reporter),
        now_(std::move(now)),
        axes_([this](AxisSet axes) {
          interruption_.NoteMotion(axes);
          if (!guardian_gone_) guardian_.Tell(axes);
        }) {}

  // The calls. Each is made once, reported, and yields the reply's state,
  // or nothing when it failed. A move's hold counts from the end of its
  // call.
  std::optional<bool> Move(Axis axis, zmcentry::Direction direction);
  std::optional<bool> Light(bool on);
  std::optional<bool> Reset();

  // Waits `duration` (-w's `argument`), stopping the axes whose hold runs
  // out meanwhile, unless a signal ends the wait.
  void Wait(const char* argument, std::chrono::nanoseconds duration);

  // -W: waits for the driver to accept a connection, and reports a driver
  // that did not in time as a failed call.
  void AwaitDriver(std::chrono::nanoseconds limit);

  // The guardian of a run that was killed may still be sending its stops:
  // this run's first request must not overtake them. Only the first call
  // waits.
  void LetEndedRunsStopFirst();

  // Every path that stops: a stop for each axis of `axes`, in axis order,
  // until a signal ends the run (while it runs) or gives up the stops that
  // are left (while it stops). A stop that falls due goes out for `kHold`,
  // or for `kRetry` where it failed before.
  void StopAxes(AxisSet axes, StopReason reason = StopReason::kAsked);
  void StopHeldAxesDue() { StopAxes(holds_.Due(now_()), StopReason::kHold); }
  void StopEveryMovingAxis(StopReason reason) {
    StopAxes(axes_.maybe_moving(), reason);
  }

  // --hold: lasts until each hold has run out and its axis has been
  // stopped.
  void AwaitHolds();

  // Ends the run, which its front-end ended with `status`: reports the end,
  // lets the output reach its reader and gives the guardian the final word
  // and its farewell; after a signal, stops what may be moving first. The
  // process must end as the outcome says, at once.
  RunOutcome End(int status);

  [[nodiscard]] bool interrupted() const { return interruption_.signal() != 0; }
  [[nodiscard]] bool any_call_failed() const { return any_call_failed_; }
  // How many of the calls asked for (not the run's own stops) failed so
  // far, and -W's waits that found no driver.
  [[nodiscard]] int asked_calls_failed() const { return asked_calls_failed_; }
  [[nodiscard]] AxisSet maybe_moving() const { return axes_.maybe_moving(); }
  [[nodiscard]] Holds& holds() { return holds_; }
  [[nodiscard]] Clock::time_point now() const { return now_(); }

 private:
  std::optional<bool> MoveFor(Axis axis, zmcentry::Direction direction,
                              StopReason reason);
  // Makes one call, about the axes of `axes`, and reports it, noting a
  // driver that could not be reached and a failure.
  template <typename Call>
  std::optional<bool> MakeCall(CallReport report, AxisSet axes, Call call);
  // Makes `call`; when a stop of another axis falls due meanwhile, sends it
  // beside the call, at once.
  template <typename Call>
  CallResult CallWhileStopsFallDue(AxisSet axes, Call& call);
  // How long until `time`, which may have passed a moment ago.
  [[nodiscard]] Clock::duration Until(Clock::time_point time) const {
    return std::max(Clock::duration::zero(), time - now_());
  }
  // The axes that no stop falling due may be sent beside (see in_flight_).
  [[nodiscard]] AxisSet Busy() const { return in_flight_ | queued_stops_; }
  [[nodiscard]] bool MayCall() const;
  void ReportEnd();
  RunOutcome EndInterrupted();

  DriverClient& client_;
  Interruption& interruption_;
  ptz_common::OutputQueue& output_;
  const GuardianLink& guardian_;
  Reporter& reporter_;
  const std::function<Clock::time_point()> now_;
  AxesInMotion axes_;
  Holds holds_;
  // The axes whose call is in flight, and those whose stop StopAxes is
  // about to send: no stop that falls due goes out beside them.
  AxisSet in_flight_ = 0;
  AxisSet queued_stops_ = 0;
  // Why a call found no driver, when one did.
  std::optional<NoDriverCause> no_driver_cause_;
  bool driver_answered_ = false;  // a call had the driver's answer
  bool ended_runs_checked_ = false;
  bool any_call_failed_ = false;
  int asked_calls_failed_ = 0;
  bool end_reported_ = false;
  bool guardian_gone_ = false;  // it had its farewell
};

}  // namespace ptzctl

#endif  // PTZCTL_RUN_H_
