// Sessions (`ptzctl -`): the lines, how each is checked and carried out, the
// exit status, --json's objects, the hold's bookkeeping and the reading of
// standard input.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "fake_run.h"
#include "holds.h"
#include "input_lines.h"
#include "session_words.h"

namespace ptzctl {
namespace {

using fake_run::FakeClient;
using fake_run::kNega;
using fake_run::kPosi;
using fake_run::kStop;
using fake_run::Outcome;
using fake_run::RunWith;
using fake_run::Stderr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

std::string Pan(int direction) { return "pan " + std::to_string(direction); }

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

Outcome RunSession(std::vector<std::string> words,
                   std::vector<ScriptedLines::Entry> lines,
                   FakeClient& client) {
  FakeClient::RecordingInterruption interruption(client);
  ScriptedLines source(std::move(lines), &interruption);
  return RunWith(std::move(words), client, interruption, Stderr::kRedirected,
                 &source);
}

TEST(SessionTest, CarriesOutEachLineInOrderAndSkipsBlankOnes) {
  FakeClient client;
  const Outcome run = RunSession(
      {"-"}, {{"-p 1"}, {""}, {"  # -p 0"}, {"\t-w 0.2 "}, {"-p 0 -l 1"}},
      client);
  EXPECT_EQ(run.status, kExitSuccess);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(client.calls,
              ElementsAre(Pan(kPosi), "wait 200ms", Pan(kStop), "light 1"));
  EXPECT_EQ(run.told, "{pan} {} over");
}

TEST(SessionTest, ARejectedLineSendsNothingAndTheSessionGoesOn) {
  struct Case {
    std::string line;
    std::string named;
  };
  for (const Case& c : {
           Case{"-t 1 -P 0", "ptzctl: line 2: invalid option -- 'P'\n"},
           Case{"-t 1 -w 2s", "ptzctl: line 2: invalid wait time '2s'\n"},
           Case{"-t 1 -t",
                "ptzctl: line 2: option requires an argument -- "
                "'t'\n"},
           Case{"-t 1 --hold 2",
                "ptzctl: line 2: option '--hold' belongs on "
                "the command line, before '-'\n"},
           Case{"--json",
                "ptzctl: line 2: option '--json' belongs on the "
                "command line, before '-'\n"},
           Case{"-t 1 -h",
                "ptzctl: line 2: option '-h' belongs on the "
                "command line, before '-'\n"},
           Case{"-t 1 -",
                "ptzctl: line 2: a session cannot start within a "
                "session\n"},
           Case{"-t 1 -\x1b", "ptzctl: line 2: invalid option -- '\\x1b'\n"},
       }) {
    FakeClient client;
    const Outcome run =
        RunSession({"-"}, {{"-p 1"}, {c.line}, {"-p 0"}}, client);
    EXPECT_EQ(run.status, kExitUsage) << c.line;
    EXPECT_EQ(run.err, c.named) << c.line;
    EXPECT_THAT(client.calls, ElementsAre(Pan(kPosi), Pan(kStop))) << c.line;
  }
}

TEST(SessionTest, ALineTooLongIsRejected) {
  FakeClient client;
  FakeClient::RecordingInterruption interruption(client);
  class TooLong : public LineSource {
   public:
    SessionInput Next(std::optional<Clock::time_point> /*deadline*/) override {
      if (given_) return SessionInput{SessionInput::kEnd};
      given_ = true;
      return SessionInput{SessionInput::kLine, "-p 1", true};
    }

   private:
    bool given_ = false;
  } source;
  const Outcome run =
      RunWith({"-"}, client, interruption, Stderr::kRedirected, &source);
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err, "ptzctl: line 1: line too long\n");
  EXPECT_THAT(client.calls, IsEmpty());
}

TEST(SessionTest, TheStatusTellsARejectedLineBeforeAFailedCall) {
  struct Case {
    std::vector<ScriptedLines::Entry> lines;
    std::vector<bool> outcomes;
    int status;
  };
  for (const Case& c : {
           Case{{{"-p 1"}, {"-p 0"}}, {}, kExitSuccess},
           Case{{{"-p 1"}, {"-p 0"}}, {true, false}, kExitCallFailed},
           Case{{{"-p 1"}, {"-x"}, {"-p 0"}}, {false, true}, kExitUsage},
           Case{{}, {}, kExitSuccess},
       }) {
    FakeClient client;
    client.outcomes = c.outcomes;
    EXPECT_EQ(RunSession({"-"}, c.lines, client).status, c.status);
  }
}

TEST(SessionTest, TheCommandLineComesFirstAndIsCheckedWhole) {
  FakeClient client;
  Outcome run = RunSession({"-l", "1", "-"}, {{"-p 1"}}, client);
  EXPECT_EQ(run.status, kExitSuccess);
  EXPECT_THAT(client.calls, ElementsAre("light 1", Pan(kPosi)));

  // A rejected word anywhere on a session's command line sends nothing.
  FakeClient rejected;
  run = RunSession({"-p", "1", "-", "-X"}, {{"-p 1"}}, rejected);
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_THAT(run.err, HasSubstr("invalid option -- 'X'"));
  EXPECT_THAT(rejected.calls, IsEmpty());
}

TEST(SessionTest, ASignalEndsTheSessionWithItsStops) {
  FakeClient client;
  const Outcome run =
      RunSession({"-"}, {{"-p 1 -t -1"}, {"", SIGTERM}, {"-p 0"}}, client);
  EXPECT_EQ(run.status, kExitSignalBase + SIGTERM);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_THAT(client.calls,
              ElementsAre(Pan(kPosi), "tilt " + std::to_string(kNega),
                          Pan(kStop), "tilt " + std::to_string(kStop)));
}

TEST(SessionTest, AHeldSessionStopsWhatMovesAtTheEndOfInput) {
  FakeClient client;
  Outcome run = RunSession({"--hold", "30", "-"},
                           {{"-p 1"}, {"-z -1 -z 0"}, {"-t 1"}}, client);
  EXPECT_EQ(run.status, kExitSuccess);
  EXPECT_THAT(client.calls,
              ElementsAre(Pan(kPosi), "zoom " + std::to_string(kNega),
                          "zoom " + std::to_string(kStop),
                          "tilt " + std::to_string(kPosi), Pan(kStop),
                          "tilt " + std::to_string(kStop)));

  // Without a hold, the moves stay, as after a command line.
  FakeClient unheld;
  run = RunSession({"-"}, {{"-p 1"}}, unheld);
  EXPECT_THAT(unheld.calls, ElementsAre(Pan(kPosi)));
}

TEST(SessionTest, ARejectedHoldTimeRejectsTheRun) {
  for (const char* seconds : {"-1", "2s", "", "inf", "86401"}) {
    FakeClient client;
    const Outcome run = RunWith({"--hold", seconds, "-p", "1"}, client);
    EXPECT_EQ(run.status, kExitUsage) << seconds;
    EXPECT_THAT(run.err, HasSubstr("invalid hold time")) << seconds;
    EXPECT_THAT(client.calls, IsEmpty()) << seconds;
  }
}

// Every line of standard output, parsed.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> objects;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    objects.push_back(nlohmann::json::parse(line));  // throws if it is not
  }
  return objects;
}

TEST(JsonTest, EachCallIsOneObjectThenTheAxesLeftMoving) {
  FakeClient client;
  client.outcomes = {true, false, true};
  client.failure_code = 9;
  client.failure_message = "light \"broken\"\n\xff";
  const Outcome run =
      RunWith({"--json", "-p", "1", "-l", "1", "-p", "0"}, client);
  EXPECT_EQ(run.status, kExitCallFailed);
  EXPECT_THAT(run.out, Not(HasSubstr("9: light")));  // no failure line
  const std::vector<nlohmann::json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 4U) << run.out;
  EXPECT_EQ(objects[0]["method"], "zmcPan");
  EXPECT_EQ(objects[0]["value"], kPosi);
  EXPECT_EQ(objects[0]["code"], 0);
  EXPECT_EQ(objects[0]["state"], true);
  EXPECT_GE(objects[0]["seconds"].get<double>(), 0.0);
  EXPECT_FALSE(objects[0].contains("line"));
  EXPECT_EQ(objects[1]["method"], "zmcLight");
  EXPECT_EQ(objects[1]["value"], 1);
  EXPECT_EQ(objects[1]["code"], 9);
  EXPECT_EQ(objects[1]["message"], "light \"broken\"\n\xef\xbf\xbd");
  EXPECT_TRUE(objects[1]["state"].is_null());
  EXPECT_EQ(objects[2]["value"], kStop);
  EXPECT_EQ(objects[3], nlohmann::json::parse(R"({"maybe_moving": []})"));
}

TEST(JsonTest, ASessionNamesTheLineOfEachCall) {
  FakeClient client;
  const Outcome run =
      RunSession({"--json", "-"}, {{"# aim"}, {"-t -1"}, {"-r"}}, client);
  const std::vector<nlohmann::json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 3U) << run.out;
  EXPECT_EQ(objects[0]["line"], 2);
  EXPECT_EQ(objects[1]["method"], "zmcReset");
  EXPECT_EQ(objects[1]["line"], 3);
  EXPECT_EQ(objects[2]["maybe_moving"], nlohmann::json::array({"tilt"}));
}

TEST(JsonTest, AnInterruptedRunReportsItsStopsThenTheEnd) {
  FakeClient client;
  client.signal_during[0] = {SIGINT};
  const Outcome run = RunWith({"--json", "-p", "1", "-w", "5"}, client);
  EXPECT_EQ(run.status, kExitSignalBase + SIGINT);
  const std::vector<nlohmann::json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 3U) << run.out;
  EXPECT_EQ(objects[1]["value"], kStop);
  EXPECT_EQ(objects[2]["maybe_moving"], nlohmann::json::array());
}

TEST(JsonTest, ADriverThatNeverCameIsReportedInJson) {
  FakeClient client;
  client.driver_found = false;
  const Outcome run = RunWith({"--json", "-W", "1"}, client);
  EXPECT_EQ(run.status, kExitCallFailed);
  const std::vector<nlohmann::json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 2U) << run.out;
  EXPECT_EQ(objects[0]["code"], 14);
  EXPECT_EQ(objects[0]["driver_wait"], 1.0);
}

TEST(SessionWordsTest, SplitsAtBlanksAfterTheProgramsName) {
  struct Case {
    std::string line;
    std::vector<std::string> words;  // after the program's name
    bool blank;
  };
  for (const Case& c : {
           Case{"-p 1 -t -1", {"-p", "1", "-t", "-1"}, false},
           Case{" \t-w\t0.5  -r \r", {"-w", "0.5", "-r"}, false},
           Case{"", {}, true},
           Case{"   \t", {}, true},
           Case{"#-p 1", {"#-p", "1"}, true},
           Case{"-p 1 # a remark", {"-p", "1", "#", "a", "remark"}, false},
       }) {
    SessionWords words("ptzctl", c.line);
    EXPECT_EQ(words.blank(), c.blank) << c.line;
    ASSERT_EQ(words.argc(), static_cast<int>(c.words.size()) + 1) << c.line;
    EXPECT_STREQ(words.argv()[0], "ptzctl");
    for (size_t i = 0; i < c.words.size(); ++i) {
      EXPECT_EQ(words.argv()[i + 1], c.words[i]) << c.line;
    }
    EXPECT_EQ(words.argv()[words.argc()], nullptr);
  }
}

TEST(HoldsTest, EachAxisIsHeldFromItsLastMoveUntilAStop) {
  const Clock::time_point start{std::chrono::hours(1)};
  const auto ms = [](int n) { return std::chrono::milliseconds(n); };
  Holds holds(std::chrono::milliseconds(500));
  EXPECT_TRUE(holds.enabled());
  EXPECT_FALSE(holds.Next());
  holds.Moved(kPan, start);
  holds.Moved(kTilt, start + ms(100));
  EXPECT_EQ(holds.Next(), start + ms(500));
  holds.Moved(kPan, start + ms(300));  // renewed
  EXPECT_EQ(holds.Next(), start + ms(600));
  EXPECT_EQ(holds.Due(start + ms(599)), 0U);
  EXPECT_EQ(holds.Due(start + ms(600)), AxisBit(kTilt));
  EXPECT_EQ(holds.Due(start + ms(900)), AxisBit(kPan) | AxisBit(kTilt));
  holds.Stopped(kTilt);
  EXPECT_EQ(holds.Next(), start + ms(800));
  holds.Stopped(kPan);
  EXPECT_FALSE(holds.Next());

  Holds none;
  none.Moved(kPan, start);
  EXPECT_FALSE(none.enabled());
  EXPECT_FALSE(none.Next());
}

// A pipe whose read end a session reads.
class InputLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0); }
  void TearDown() override {
    for (const int fd : pipe_) {
      if (fd >= 0) close(fd);
    }
  }
  void Write(const std::string& text) {
    ASSERT_EQ(write(pipe_[1], text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  void CloseWriteEnd() {
    close(pipe_[1]);
    pipe_[1] = -1;
  }

  int pipe_[2] = {-1, -1};
  Interruption interruption_;
};

TEST_F(InputLinesTest, TakesEachLineWhenItsNewlineIsIn) {
  InputLines lines(pipe_[0], interruption_);
  Write("-p 1\n-p");
  SessionInput input = lines.Next(std::nullopt);
  EXPECT_EQ(input.kind, SessionInput::kLine);
  EXPECT_EQ(input.line, "-p 1");
  // Half a line is not a line yet.
  input = lines.Next(Clock::now() + std::chrono::milliseconds(20));
  EXPECT_EQ(input.kind, SessionInput::kDeadline);
  Write(" 0\n\n-r");
  EXPECT_EQ(lines.Next(std::nullopt).line, "-p 0");
  input = lines.Next(std::nullopt);
  EXPECT_EQ(input.kind, SessionInput::kLine);
  EXPECT_EQ(input.line, "");
  CloseWriteEnd();
  // The last line needs no newline.
  input = lines.Next(std::nullopt);
  EXPECT_EQ(input.kind, SessionInput::kLine);
  EXPECT_EQ(input.line, "-r");
  EXPECT_EQ(lines.Next(std::nullopt).kind, SessionInput::kEnd);
  EXPECT_EQ(lines.Next(std::nullopt).kind, SessionInput::kEnd);
}

TEST_F(InputLinesTest, ALineTooLongIsCutAndItsRestDropped) {
  InputLines lines(pipe_[0], interruption_);
  std::thread writer([this] {
    Write(std::string(kLongestSessionLine + 10000, 'x') + "\n-p 1\n");
    CloseWriteEnd();
  });
  SessionInput input = lines.Next(std::nullopt);
  EXPECT_EQ(input.kind, SessionInput::kLine);
  EXPECT_TRUE(input.too_long);
  EXPECT_EQ(input.line.size(), kLongestSessionLine);
  input = lines.Next(std::nullopt);
  EXPECT_FALSE(input.too_long);
  EXPECT_EQ(input.line, "-p 1");
  EXPECT_EQ(lines.Next(std::nullopt).kind, SessionInput::kEnd);
  writer.join();
}

TEST_F(InputLinesTest, ASignalEndsTheWaitForALine) {
  InputLines lines(pipe_[0], interruption_);
  std::thread signaller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    interruption_.Raise(SIGTERM);
  });
  EXPECT_EQ(lines.Next(std::nullopt).kind, SessionInput::kInterrupted);
  signaller.join();
  // Also when the signal came first.
  EXPECT_EQ(lines.Next(std::nullopt).kind, SessionInput::kInterrupted);
}

}  // namespace
}  // namespace ptzctl
