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
#include <optional>
#include <string>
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
  std::map<size_t, ScriptedSignal> signal_during;  // event index -> signal
  std::chrono::milliseconds call_timeout{0};
  std::function<void()> during_each_call;  // the time a call takes, say

  std::optional<bool> zmcPan(zmcentry::Direction d) override {
    return Note("pan", d);
  }
  std::optional<bool> zmcTilt(zmcentry::Direction d) override {
    return Note("tilt", d);
  }
  std::optional<bool> zmcZoom(zmcentry::Direction d) override {
    return Note("zoom", d);
  }
  std::optional<bool> zmcLight(bool on) override { return Note("light", on); }
  std::optional<bool> zmcReset(bool dummy) override {
    return Note("reset", dummy);
  }
  void set_call_timeout(std::chrono::milliseconds timeout) override {
    call_timeout = timeout;
  }
  [[nodiscard]] int last_code() const override { return failure_code; }
  [[nodiscard]] const std::string& last_message() const override {
    return failure_message;
  }
  // Why no call can be made, if the test says so.
  std::optional<std::string> unusable;
  [[nodiscard]] std::optional<std::string> Unusable() const override {
    return unusable;
  }
  // -W's wait, an event like a call's; a signal during it ends it.
  bool driver_found = true;
  bool AwaitDriver(std::chrono::nanoseconds limit) override {
    calls.push_back("await driver " +
                    std::to_string(limit.count() / 1'000'000) + "ms");
    RaiseIfScripted();
    return driver_found && !interruption_->EndsCalls();
  }

  // The run's interruption, which counts a wait as an event; a signal
  // during it ends it.
  class RecordingInterruption : public Interruption {
   public:
    explicit RecordingInterruption(FakeClient& client) : client_(client) {
      client_.interruption_ = this;
    }
    bool Wait(std::chrono::nanoseconds duration) override {
      client_.calls.push_back(
          "wait " + std::to_string(duration.count() / 1'000'000) + "ms");
      client_.RaiseIfScripted();
      return Interruption::Wait(std::chrono::nanoseconds(0));
    }

   private:
    FakeClient& client_;
  };

 private:
  // A call during which a signal arrives is cancelled, as the real client's
  // would be when the interruption ends calls.
  std::optional<bool> Note(const std::string& what, int value) {
    calls.push_back(what + " " + std::to_string(value));
    if (during_each_call) during_each_call();
    const size_t index = calls.size() - 1;
    const bool ends_calls_before = interruption_->EndsCalls();
    RaiseIfScripted();
    if (ends_calls_before || interruption_->EndsCalls()) return std::nullopt;
    if (index < outcomes.size() && !outcomes[index]) return std::nullopt;
    return true;
  }

  void RaiseIfScripted() {
    // An arbitrary time for the first signal; the others count from it.
    const Interruption::Clock::time_point first{std::chrono::hours(1)};
    const auto found = signal_during.find(calls.size() - 1);
    if (found != signal_during.end()) {
      interruption_->Raise(found->second.number,
                           first + found->second.after_first);
    }
  }

  Interruption* interruption_ = nullptr;
};

// What the guardian was told, byte by byte, as "{pan,tilt}" for the axes
// that may be moving and "over" for the final word.
inline std::string Described(const std::string& bytes) {
  std::string told;
  for (const char byte : bytes) {
    GuardianNews news;
    news.Hear(static_cast<unsigned char>(byte));
    if (!told.empty()) told += ' ';
    if (news.run_over) {
      told += "over";
      continue;
    }
    std::string axes;
    for (const Axis axis : kAxes) {
      if ((news.maybe_moving & AxisBit(axis)) == 0) continue;
      axes += (axes.empty() ? "" : ",") + std::string(kAxisNames[axis]);
    }
    told += "{" + axes + "}";
  }
  return told;
}

// Everything left in a pipe whose write end is closed.
inline std::string ReadToEnd(int read_end) {
  std::string bytes;
  char byte = 0;
  while (read(read_end, &byte, 1) == 1) bytes += byte;
  return bytes;
}

struct Outcome {
  int status = -1;
  int signal = -1;  // the signal the run must end by
  std::string out;
  std::string err;
  std::string told;  // Described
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
  int guardian[2];
  EXPECT_EQ(pipe2(guardian, O_CLOEXEC), 0);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Outcome outcome;
  {
    ptz_common::OutputQueue output;
    const RunOutcome run = RunCommandLine(
        static_cast<int>(words.size()), argv.data(), client, interruption,
        output, GuardianLink(GuardianStart{guardian[1]}),
        stderr_to == Stderr::kTerminal, lines, keyboard);
    outcome.status = run.status;
    outcome.signal = run.signal;
  }
  outcome.err = ::testing::internal::GetCapturedStderr();
  outcome.out = ::testing::internal::GetCapturedStdout();
  close(guardian[1]);
  outcome.told = Described(ReadToEnd(guardian[0]));
  close(guardian[0]);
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
    int signal = 0;  // raised instead of giving a line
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
    return SessionInput{SessionInput::kLine, entry.line};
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
