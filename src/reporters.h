#ifndef PTZCTL_REPORTERS_H_
#define PTZCTL_REPORTERS_H_

#include <chrono>
#include <optional>
#include <string>

#include "common/output_queue.h"
#include "key_panel.h"
#include "keyboard.h"
#include "reporter.h"

namespace ptzctl {

// A run's plain report on standard output: one "<code>: <message>" line for
// each call that failed, and for a -W that found no driver.
class FailureLineReporter final : public Reporter {
 public:
  explicit FailureLineReporter(ptz_common::OutputQueue& output)
      : output_(output) {}

  void Called(const CallReport& call) override;
  void DriverNotFound(std::chrono::nanoseconds limit,
                      const std::string& message) override;

 private:
  ptz_common::OutputQueue& output_;
};

// --json: each call as one JSON object on standard output, with its
// session's line; each line's answer once the line has ended; and the axes
// the run may have left moving as the last.
class JsonReporter final : public Reporter {
 public:
  explicit JsonReporter(ptz_common::OutputQueue& output) : output_(output) {}

  void Called(const CallReport& call) override;
  void DriverNotFound(std::chrono::nanoseconds limit,
                      const std::string& message) override;
  void DriverWaited(std::chrono::nanoseconds limit,
                    std::chrono::nanoseconds took, DriverWait outcome) override;
  void Ended(const RunEnd& end) override;
  void Line(int number) override { line_ = number; }
  void LineEnded(const LineEnd& end) override;

 private:
  ptz_common::OutputQueue& output_;
  int line_ = 0;
  std::optional<LineDriverWait> line_driver_wait_;  // the line's -W
};

// -v: a remark on standard error for each call and wait, and for the signal
// that ended the run.
class VerboseReporter final : public Reporter {
 public:
  explicit VerboseReporter(ptz_common::OutputQueue& output) : output_(output) {}

  void Called(const CallReport& call) override;
  void Waited(const char* argument, std::chrono::nanoseconds took,
              bool cut_short) override;
  void DriverWaited(std::chrono::nanoseconds limit,
                    std::chrono::nanoseconds took, DriverWait outcome) override;
  void EndedRunsWaited(std::chrono::nanoseconds took, bool gave_up) override;
  void Interrupted(int signal_number, AxisSet stopping) override;

 private:
  ptz_common::OutputQueue& output_;
};

// For a person: once a run is over, why no driver answered and where to
// look, on standard error.
class HintReporter final : public Reporter {
 public:
  explicit HintReporter(ptz_common::OutputQueue& output) : output_(output) {}

  void Ended(const RunEnd& end) override;

 private:
  ptz_common::OutputQueue& output_;
  bool hinted_ = false;
};

// --keys: the status line on the terminal, drawn again whenever the keys'
// loop asks and the line has changed. The run's end draws it a last time,
// gives the terminal its modes back and writes the last failure in full on
// standard error, since the line may have cut it.
class KeyPanelReporter final : public Reporter {
 public:
  KeyPanelReporter(Keyboard& keyboard, ptz_common::OutputQueue& output,
                   KeyPanel::Terminal terminal)
      : keyboard_(keyboard), output_(output), panel_(terminal) {}

  void Called(const CallReport& call) override;
  void DriverNotFound(std::chrono::nanoseconds limit,
                      const std::string& message) override;
  void Ended(const RunEnd& end) override;

  [[nodiscard]] KeyPanel& panel() { return panel_; }
  // Writes the status line, unless it is as last drawn or the terminal has
  // been given back.
  void Draw();

 private:
  Keyboard& keyboard_;
  ptz_common::OutputQueue& output_;
  KeyPanel panel_;
  std::string drawn_;  // the status line as last drawn
  bool left_ = false;  // the terminal has been given back
};

}  // namespace ptzctl

#endif  // PTZCTL_REPORTERS_H_
