#include "run.h"

#include <future>
#include <system_error>
#include <utility>

#include "remarks.h"

namespace ptzctl {

namespace {

// The move operation of `client` for `axis`.
CallResult MoveAxis(DriverClient& client, Axis axis,
                    zmcentry::Direction direction) {
  switch (axis) {
    case kPan:
      return client.zmcPan(direction);
    case kTilt:
      return client.zmcTilt(direction);
    case kZoom:
      return client.zmcZoom(direction);
  }
  return CallResult{};
}

}  // namespace

std::optional<bool> Run::Move(Axis axis, zmcentry::Direction direction) {
  return MoveFor(axis, direction, StopReason::kAsked);
}

std::optional<bool> Run::MoveFor(Axis axis, zmcentry::Direction direction,
                                 StopReason reason) {
  axes_.Requesting(axis);
  CallReport report({kMoveMethodNames[axis], static_cast<int>(direction),
                     DirectionName(direction), true, reason});
  report.axis = axis;
  report.direction = direction;
  const std::optional<bool> outcome =
      MakeCall(std::move(report), AxisBit(axis),
               [&] { return MoveAxis(client_, axis, direction); });
  if (direction != zmcentry::stop) {
    // The move is on once its call has ended.
    holds_.Moved(axis, now_());
  } else if (outcome) {
    holds_.Stopped(axis);
    axes_.Stopped(axis);
  } else {
    holds_.StopFailed(axis, now_());
  }
  return outcome;
}

std::optional<bool> Run::Light(bool on) {
  return MakeCall(CallReport({"zmcLight", on ? 1 : 0, on ? "on" : "off"}), 0,
                  [&] { return client_.zmcLight(on); });
}

std::optional<bool> Run::Reset() {
  return MakeCall(CallReport({"zmcReset", 1, "true"}), 0,
                  [&] { return client_.zmcReset(true); });
}

template <typename Call>
std::optional<bool> Run::MakeCall(CallReport report, AxisSet axes, Call call) {
  const auto started = std::chrono::steady_clock::now();
  const CallResult result = CallWhileStopsFallDue(axes, call);
  report.took = std::chrono::steady_clock::now() - started;
  report.state = result.state;
  report.code = result.code;
  report.message = result.message;
  if (result.transport_failed) {
    no_driver_cause_ = NoDriverCauseOf(result.message, driver_answered_);
  }
  // A cancelled call, or one without an answer in time, may have found
  // no driver.
  driver_answered_ =
      driver_answered_ || result.state ||
      (!result.transport_failed && result.code != kCodeCancelled &&
       result.code != kCodeDeadlineExceeded);
  any_call_failed_ = any_call_failed_ || !result.state;
  if (!result.state && report.request.reason == StopReason::kAsked) {
    ++asked_calls_failed_;
  }
  reporter_.Called(report);
  return result.state;
}

template <typename Call>
CallResult Run::CallWhileStopsFallDue(AxisSet axes, Call& call) {
  // An axis's own call decides its fate: a stop sent beside it could
  // overtake it. So do the stops already on their way, in axis order.
  if (!holds_.Next(Busy() | axes)) return call();
  std::promise<void> started;
  std::future<CallResult> pending;
  try {
    pending = std::async(std::launch::async, [&started, &call] {
      started.set_value();
      return call();
    });
  } catch (const std::system_error&) {
    return call();  // no thread to wait beside: the stops wait
  }
  // The stops go out after the call's request, not before it.
  started.get_future().wait();
  in_flight_ |= axes;
  for (;;) {
    const auto next = holds_.Next(Busy());
    if (!next || interrupted()) {
      pending.wait();
      break;
    }
    if (pending.wait_for(Until(*next)) == std::future_status::ready) break;
    StopAxes(holds_.Due(now_()) & ~Busy(), StopReason::kHold);
  }
  in_flight_ &= ~axes;
  return pending.get();
}

void Run::Wait(const char* argument, std::chrono::nanoseconds duration) {
  const auto started = std::chrono::steady_clock::now();
  const auto end = now_() + duration;
  Clock::duration left = duration;
  bool finished = true;
  for (;;) {
    const auto hold_end = holds_.Next();
    if (!hold_end || *hold_end >= end) {
      finished = interruption_.Wait(left);
      break;
    }
    // A hold runs out during the wait.
    finished = interruption_.Wait(Until(*hold_end));
    if (!finished) break;
    StopHeldAxesDue();
    left = Until(end);
  }
  reporter_.Waited(argument, std::chrono::steady_clock::now() - started,
                   !finished);
}

void Run::AwaitDriver(std::chrono::nanoseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  const bool connected = client_.AwaitDriver(limit);
  const bool interrupted = this->interrupted();
  reporter_.DriverWaited(limit, std::chrono::steady_clock::now() - started,
                         connected     ? DriverWait::kConnected
                         : interrupted ? DriverWait::kInterrupted
                                       : DriverWait::kNoDriver);
  if (connected || interrupted) return;
  no_driver_cause_ = NoDriverCause::kUnknown;
  any_call_failed_ = true;
  ++asked_calls_failed_;
  reporter_.DriverNotFound(limit, NoDriverWithinMessage(limit));
}

void Run::LetEndedRunsStopFirst() {
  if (ended_runs_checked_) return;
  ended_runs_checked_ = true;
  if (!guardian_.StopsOwedByEndedRuns()) return;
  const auto started = now_();
  const auto give_up = started + kStopsOfEndedRunsWait;
  bool owed = true;
  while (owed && now_() < give_up &&
         interruption_.Wait(std::chrono::milliseconds(5))) {
    owed = guardian_.StopsOwedByEndedRuns();
  }
  const bool gave_up = owed && !interrupted();
  const auto took = now_() - started;
  reporter_.EndedRunsWaited(took, gave_up);
  // Whoever reads on may wonder at the wait, and at an old stop to come.
  if (gave_up) output_.Err(EndedRunsWaitRemark(took, true));
}

void Run::StopAxes(AxisSet axes, StopReason reason) {
  queued_stops_ |= axes;
  for (const Axis axis : kAxes) {
    if ((axes & AxisBit(axis)) == 0) continue;
    const bool retry = reason == StopReason::kHold && holds_.Retrying(axis);
    if (MayCall()) {
      MoveFor(axis, zmcentry::stop, retry ? StopReason::kRetry : reason);
    }
    queued_stops_ &= ~AxisBit(axis);
  }
}

// While running, a signal forbids further calls. While stopping, the signal is still set but calls
// are allowed, or the stops it asks for could not be sent.
bool Run::MayCall() const {
  return interruption_.phase() == Phase::kRunning
             ? interruption_.signal() == 0
             : interruption_.phase() == Phase::kStopping;
}

void Run::AwaitHolds() {
  // Stops sent again keep the run no longer than its holds.
  while (!interrupted() && holds_.NextHold()) {
    if (!interruption_.Wait(Until(*holds_.Next()))) break;
    StopHeldAxesDue();
  }
}

RunOutcome Run::End(int status) {
  if (!interrupted()) {
    ReportEnd();
    // Without a signal, the run waits for its reader as any command does.
    const ArmedCall armed(&interruption_, [this] { output_.CutShort(); });
    output_.Flush();
  }
  if (!interrupted()) {
    guardian_.RunOver();
    guardian_.Farewell([this] { return interrupted(); });
    guardian_gone_ = true;
    // Until here a signal is an interruption like any other; from here on
    // the process ends at once, with `status`.
    if (interruption_.CloseForExit()) return RunOutcome{status, 0};
    // A signal came in at the last moment, and is on its way.
    interruption_.AwaitSignal();
  }
  return EndInterrupted();
}

void Run::ReportEnd() {
  reporter_.Ended({axes_.maybe_moving(), no_driver_cause_});
  end_reported_ = true;
}

RunOutcome Run::EndInterrupted() {
  const int signal_number = interruption_.signal();
  interruption_.BeginStopping();
  reporter_.Interrupted(signal_number, axes_.maybe_moving());
  client_.set_call_timeout(kStopCallTimeout);
  const AxisSet stopping = axes_.maybe_moving();
  StopAxes(stopping, StopReason::kSignal);
  if (!end_reported_ || stopping != 0) ReportEnd();
  output_.FlushFor(kOutputGraceAfterSignal);
  if (!guardian_gone_) {
    guardian_.RunOver();
    guardian_.Farewell(nullptr);
    guardian_gone_ = true;
  }
  return RunOutcome{kExitSignalBase + signal_number, signal_number};
}

}  // namespace ptzctl
