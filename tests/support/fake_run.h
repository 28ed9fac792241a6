// A client without a network for the option processing's tests: it records
// the operations it is asked for, and a run's outcome with what it printed.
#ifndef PTZCTL_TESTS_FAKE_RUN_H_
#define PTZCTL_TESTS_FAKE_RUN_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "argv.h"
#include "command_line.h"
#include "common/output_queue.h"
#include "driver_client.h"
#include "guardian.h"
#include "input_lines.h"
#include "interruption.h"
#include "keyboard.h"

namespace ptzctl::fake_run {

// A signal that the fake raises in the middle of an event, `after_first` the
// first signal of the run, as a user's Ctrl-C or a supervisor would.
struct ScriptedSignal {
  int number;
  std::chrono::milliseconds after_first{0};
};

// Records the operations it is asked for, and the waits; fails the calls it
// is told to, and raises signals in the middle of the events it is told to.
class FakeClient final : public DriverClient {
 public:
  std::vector<std::string> calls;  // the calls and the waits, in order
  std::vector<bool> outcomes;  // per call, true = success; missing = success
  int failure_code = 14;       // of every failed call: no driver found
  std::string failure_message = "failed to connect to all addresses";
  // Whether a failed call found no driver (code 14 from the transport), or
  // had the driver's own status.
  bool failures_from_driver = false;
  std::map<size_t, ScriptedSignal> signal_during;  // event index -> signal
  std::chrono::milliseconds call_timeout{0};
  // The time a call takes, say. It runs beside the run's thread when the
  // run makes the call beside another.
  std::function<void(const std::string& call)> during_each_call;
  // The time a wait takes, say (a wait itself returns at once).
  std::function<void(std::chrono::nanoseconds duration)> during_each_wait;

  CallResult zmcPan(zmcentry::Direction d) override { return Note("pan", d); }
  CallResult zmcTilt(zmcentry::Direction d) override { return Note("tilt", d); }
  CallResult zmcZoom(zmcentry::Direction d) override { return Note("zoom", d); }
  CallResult zmcLight(bool on) override { return Note("light", on); }
  CallResult zmcReset(bool dummy) override { return Note("reset", dummy); }
  void set_call_timeout(std::chrono::milliseconds timeout) override {
    call_timeout = timeout;
  }
  // Why no call can be made, if the test says so.
  std::optional<std::string> unusable;
  [[nodiscard]] std::optional<std::string> Unusable() override {
    return unusable;
  }
  // -W's wait, an event like a call's; a signal during it ends it.
  bool driver_found = true;
  bool AwaitDriver(std::chrono::nanoseconds limit) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      calls.push_back("await driver " +
                      std::to_string(limit.count() / 1'000'000) + "ms");
    }
    RaiseIfScripted();
    return driver_found && !interruption_->EndsCalls();
  }

  // The calls so far, as another thread may be adding to them.
  std::vector<std::string> CallsSoFar() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls;
  }

  // The run's interruption, which counts a wait as an event; a signal
  // during it ends it.
  class RecordingInterruption : public Interruption {
   public:
    explicit RecordingInterruption(FakeClient& client) : client_(client) {
      client_.interruption_ = this;
    }
    bool Wait(std::chrono::nanoseconds duration) override {
      {
        const std::lock_guard<std::mutex> lock(client_.mutex_);
        client_.calls.push_back(
            "wait " + std::to_string(duration.count() / 1'000'000) + "ms");
      }
      if (client_.during_each_wait) client_.during_each_wait(duration);
      client_.RaiseIfScripted();
      return Interruption::Wait(std::chrono::nanoseconds(0));
    }

   private:
    FakeClient& client_;
  };

 private:
  // A call during which a signal arrives is cancelled, as the real client's
  // would be when the interruption ends calls.
  CallResult Note(const std::string& what, int value) {
    const std::string call = what + " " + std::to_string(value);
    size_t index = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      calls.push_back(call);
      index = calls.size() - 1;
    }
    if (during_each_call) during_each_call(call);
    const bool ends_calls_before = interruption_->EndsCalls();
    RaiseIfScripted(index);
    CallResult result;
    if (ends_calls_before || interruption_->EndsCalls()) {
      result.code = 1;
      result.message = "Cancelled";
    } else if (index < outcomes.size() && !outcomes[index]) {
      result.code = failure_code;
      result.message = failure_message;
      result.transport_failed = failure_code == 14 && !failures_from_driver;
    } else {
      result.state = true;
    }
    return result;
  }

  void RaiseIfScripted() {
    size_t index = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      index = calls.size() - 1;
    }
    RaiseIfScripted(index);
  }
  void RaiseIfScripted(size_t index) {
    // An arbitrary time for the first signal; the others count from it.
    const Interruption::Clock::time_point first{std::chrono::hours(1)};
    const auto found = signal_during.find(index);
    if (found != signal_during.end()) {
      interruption_->Raise(found->second.number,
                           first + found->second.after_first);
    }
  }

  Interruption* interruption_ = nullptr;
  std::mutex mutex_;  // guards `calls` while a call runs beside the run
};

// Stands in for the guardian: notes what the run tells it, as "{pan,tilt}"
// for the axes that may be moving and "over" for the final word, and can
// linger at the farewell.
class FakeGuardian final : public GuardianLink {
 public:
  void Tell(AxisSet maybe_moving) const override {
    std::string axes;
    for (const Axis axis : kAxes) {
      if ((maybe_moving & AxisBit(axis)) == 0) continue;
      axes += (axes.empty() ? "" : ",") + std::string(kAxisNames[axis]);
    }
    Note("{" + axes + "}");
  }
  void RunOver() const override { Note("over"); }
  void Farewell(const std::function<bool()>& give_up) const override {
    if (at_farewell) at_farewell(give_up);
  }
  [[nodiscard]] bool StopsOwedByEndedRuns() const override {
    if (owed_checks_left == 0) return false;
    --owed_checks_left;
    return true;
  }

  // What it was told, in order.
  [[nodiscard]] std::string told() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return told_;
  }

  // How many times more killed runs' stops are found owed.
  mutable int owed_checks_left = 0;
  // Runs in the farewell, which the run gives up when `give_up` says so.
  std::function<void(const std::function<bool()>& give_up)> at_farewell;

 private:
  void Note(const std::string& word) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    told_ += (told_.empty() ? "" : " ") + word;
  }

  mutable std::mutex mutex_;
  mutable std::string told_;
};

struct Outcome {
  int status = -1;
  int signal = -1;  // the signal the run must end by
  std::string out;
  std::string err;
  std::string told;  // what the guardian was told (FakeGuardian)
};

// Where the run's standard error goes.
enum class Stderr { kRedirected, kTerminal };

inline Outcome RunWith(std::vector<std::string> words, FakeClient& client,
                       FakeClient::RecordingInterruption& interruption,
                       Stderr stderr_to = Stderr::kRedirected,
                       LineSource* lines = nullptr,
                       Keyboard* keyboard = nullptr) {
  words.insert(words.begin(), "ptzctl");
  std::vector<char*> argv = ::testing_support::ArgvOf(words);
  FakeGuardian guardian;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Outcome outcome;
  {
    ptz_common::OutputQueue output;
    const RunOutcome run = RunCommandLine(
        static_cast<int>(words.size()), argv.data(), client, interruption,
        output, guardian, stderr_to == Stderr::kTerminal, lines, keyboard);
    outcome.status = run.status;
    outcome.signal = run.signal;
  }
  outcome.err = ::testing::internal::GetCapturedStderr();
  outcome.out = ::testing::internal::GetCapturedStdout();
  outcome.told = guardian.told();
  return outcome;
}

inline Outcome RunWith(std::vector<std::string> words, FakeClient& client,
                       Stderr stderr_to = Stderr::kRedirected,
                       LineSource* lines = nullptr) {
  FakeClient::RecordingInterruption interruption(client);
  return RunWith(std::move(words), client, interruption, stderr_to, lines);
}

// Lines as a test gives them, then the end of input; a signal can be raised
// in place of a line.
class ScriptedLines : public LineSource {
 public:
  struct Entry {
    std::string line;
    int signal = 0;             // raised instead of giving a line
    bool unterminated = false;  // the input ended before its newline
  };
  ScriptedLines(std::vector<Entry> entries, Interruption* interruption)
      : entries_(entries.begin(), entries.end()), interruption_(interruption) {}

  SessionInput Next(std::optional<Clock::time_point> /*deadline*/) override {
    if (entries_.empty()) return SessionInput{SessionInput::kEnd};
    const Entry entry = entries_.front();
    entries_.pop_front();
    if (entry.signal != 0) {
      interruption_->Raise(entry.signal);
      return SessionInput{SessionInput::kInterrupted};
    }
    SessionInput input{SessionInput::kLine, entry.line};
    input.unterminated = entry.unterminated;
    return input;
  }

 private:
  std::deque<Entry> entries_;
  Interruption* interruption_;
};

inline Outcome RunSession(std::vector<std::string> words,
                          std::vector<ScriptedLines::Entry> lines,
                          FakeClient& client) {
  FakeClient::RecordingInterruption interruption(client);
  ScriptedLines source(std::move(lines), &interruption);
  return RunWith(std::move(words), client, interruption, Stderr::kRedirected,
                 &source);
}

// What the usage message adds for a person.
inline constexpr char kTryHelp[] =
    "Try 'ptzctl --help' for more information.\n";

// Direction values as the fake records them.
constexpr int kNega = zmcentry::nega;
constexpr int kStop = zmcentry::stop;
constexpr int kPosi = zmcentry::posi;

}  // namespace ptzctl::fake_run

#endif  // PTZCTL_TESTS_FAKE_RUN_H_
