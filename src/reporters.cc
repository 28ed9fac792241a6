/*
 * Turns the events of a run into text on the output queue, Out for standard output and Err for
 * standard error. Some reporters format an event and forget it; the JSON reporter holds a line's
 * driver wait until the line ends, and the key panel holds the terminal until the run does. Ended
 * may come more than once: the hint and the panel act on it once, while the JSON reporter writes
 * each time.
 */
#include "reporters.h"

#include <utility>

#include "constants.h"
#include "failure_line.h"

namespace ptzctl {

namespace {

CallRecord RecordOf(const CallReport& call) {
  return {std::string(call.request.method) + " " + call.request.value_name,
          call.state, call.code, call.took};
}

}  // namespace

void FailureLineReporter::Called(const CallReport& call) {
  // An absent state marks the failure; a reply of false is a success and prints nothing.
  if (!call.state) output_.Out(FailureLine(call.code, call.message));
}

void FailureLineReporter::DriverNotFound(std::chrono::nanoseconds /*limit*/,
                                         const std::string& message) {
  output_.Out(FailureLine(kCodeUnavailable, message));
}

void JsonReporter::Called(const CallReport& call) {
  output_.Out(CallJson(call.request, call.state, call.code, call.message,
                       call.took, line_));
}

void JsonReporter::DriverNotFound(std::chrono::nanoseconds limit,
                                  const std::string& message) {
  output_.Out(DriverWaitJson(message, limit, line_));
}

void JsonReporter::DriverWaited(std::chrono::nanoseconds limit,
                                std::chrono::nanoseconds took,
                                DriverWait outcome) {
  // Kept for the line's answer. Outside a session's line `line_` is 0 and the wait is dropped.
  if (line_ > 0) line_driver_wait_ = LineDriverWait{limit, took, outcome};
}

void JsonReporter::LineEnded(const LineEnd& end) {
  LineEnd answer = end;
  answer.driver_wait = line_driver_wait_;
  // Cleared with the line's number, or the next line would report this wait as its own.
  line_driver_wait_.reset();
  line_ = 0;
  // At once, whatever comes after: the program that sent the line may be
  // waiting for its answer before it sends the next.
  output_.Out(LineEndJson(answer));
}

void JsonReporter::Ended(const RunEnd& end) {
  output_.Out(MaybeMovingJson(end.maybe_moving));
}

void VerboseReporter::Called(const CallReport& call) {
  output_.Err(CallRemark(RecordOf(call)));
}

void VerboseReporter::Waited(const char* argument,
                             std::chrono::nanoseconds took, bool cut_short) {
  output_.Err(WaitRemark(argument, took, cut_short));
}

void VerboseReporter::DriverWaited(std::chrono::nanoseconds limit,
                                   std::chrono::nanoseconds took,
                                   DriverWait outcome) {
  output_.Err(DriverWaitRemark(limit, took, outcome));
}

void VerboseReporter::EndedRunsWaited(std::chrono::nanoseconds took,
                                      bool gave_up) {
  if (!gave_up) output_.Err(EndedRunsWaitRemark(took, false));
}

void VerboseReporter::Interrupted(int signal_number, AxisSet stopping) {
  output_.Err(InterruptionRemark(signal_number, stopping));
}

void HintReporter::Ended(const RunEnd& end) {
  if (hinted_ || !end.no_driver_cause) return;
  // Set just when a hint is written, so an end without a cause leaves a later one free to give it.
  hinted_ = true;
  output_.Err(NoDriverHint(*end.no_driver_cause, OnPath("ptzsim")));
}

void KeyPanelReporter::Called(const CallReport& call) {
  panel_.Called(RecordOf(call), call.message);
  if (call.axis) {
    panel_.Told(*call.axis,
                call.state ? std::optional(call.direction) : std::nullopt);
  }
}

void KeyPanelReporter::DriverNotFound(std::chrono::nanoseconds /*limit*/,
                                      const std::string& message) {
  panel_.Failed(FailureLine(kCodeUnavailable, message));
  Draw();
}

void KeyPanelReporter::Ended(const RunEnd& /*end*/) {
  if (left_) return;
  // Drawn before `left_` is set, since Draw does nothing afterwards. The newline then ends the
  // status line, so that the failure below starts on a line of its own.
  Draw();
  output_.Out("\n");
  keyboard_.Leave();
  left_ = true;
  if (!panel_.last_failure().empty()) {
    output_.Err("ptzctl: last failure: " + panel_.last_failure() + "\n");
  }
}

void KeyPanelReporter::Draw() {
  if (left_) return;
  std::string line = panel_.Redraw(keyboard_.Columns());
  if (line == drawn_) return;
  // Copied before the move below, which leaves `line` with an unspecified value.
  drawn_ = line;
  output_.Out(std::move(line));
}

}  // namespace ptzctl
