// Sessions (`ptzctl -`): the lines, how each is checked and carried out,
// and the exit status.
#include "session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fake_run.h"
#include "input_lines.h"

namespace ptzctl {
namespace {

using fake_run::FakeClient;
using fake_run::kNega;
using fake_run::kPosi;
using fake_run::kStop;
using fake_run::Outcome;
using fake_run::RunSession;
using fake_run::RunWith;
using fake_run::ScriptedLines;
using fake_run::Stderr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// Spells a pan call the way FakeClient records it in its calls: the method's word, a space and the
// direction as a number. The expected lists below depend on this exact text.
std::string Pan(int direction) { return "pan " + std::to_string(direction); }
std::string Tilt(int direction) { return "tilt " + std::to_string(direction); }

// Three of the five entries lead to events. The blank line and the comment give none, although the
// comment holds a well-formed -p 0, and the tab and trailing space around -w 0.2 do no harm.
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
  // The guardian hears of pan before its move and of the empty set after its stop. The wait and
  // the light add nothing, since neither changes what may be moving.
  EXPECT_EQ(run.told, "{pan} {} over");
}

// Most cases put a valid -t 1 ahead of the bad word. No tilt may appear among the calls, so a line
// has to be checked to its end before its first request goes out.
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
  // Hands out one line flagged as too long, then the end of input. Its text, -p 1, would be valid
  // by itself, so only the flag can cause the rejection.
  class TooLong : public LineSource {
   public:
    SessionInput Next(std::optional<Clock::time_point> /*deadline*/) override {
      // Without this end on the second call, the session would be given the same line again and
      // again.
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

// Whoever wrote a last line without its newline may have died in the
// middle of it ("-p 1 -w 0.5 -p 0" cut after "-p 1"): it is not carried out,
// unless there is nothing in it to carry out.
TEST(SessionTest, ALastLineWithoutItsNewlineIsNotCarriedOut) {
  FakeClient client;
  // In an entry, the second field is a signal (0 for none) and the third marks a line that lacks
  // its newline. The pan's stop below comes from the end of input, because the session has a hold;
  // the tilt of the cut line is never sent.
  Outcome run =
      RunSession({"--hold", "30", "-"}, {{"-p 1"}, {"-t 1", 0, true}}, client);
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err, "ptzctl: line 2: no end of line; not carried out\n");
  EXPECT_THAT(client.calls, ElementsAre(Pan(kPosi), Pan(kStop)));

  FakeClient commented;
  run = RunSession({"-"}, {{"-r"}, {"# the end", 0, true}}, commented);
  EXPECT_EQ(run.status, kExitSuccess);
  EXPECT_EQ(run.err, "");
}

// A standard input that cannot be read is said so, and ends the session
// as the end of input does, with its held moves stopped.
TEST(SessionTest, AnUnreadableInputEndsTheSessionWithStatus1) {
  FakeClient client;
  FakeClient::RecordingInterruption interruption(client);
  // Answers every read with the same error, so the test finishes only if the session stops reading
  // at the first one.
  class Unreadable : public LineSource {
   public:
    SessionInput Next(std::optional<Clock::time_point> /*deadline*/) override {
      SessionInput input{SessionInput::kUnreadable};
      // The error number has to travel with the input: the message expected below ends in the
      // system's text for EISDIR.
      input.error = EISDIR;
      return input;
    }
  } source;
  const Outcome run = RunWith({"--hold", "30", "-p", "1", "-"}, client,
                              interruption, Stderr::kRedirected, &source);
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err, "ptzctl: cannot read standard input: Is a directory\n");
  EXPECT_THAT(client.calls, ElementsAre(Pan(kPosi), Pan(kStop)));
}

// A rejected line outranks a failed call. In the third case the first pan call fails and -x is
// rejected, and the status is kExitUsage. The rejected line makes no call and so uses up no
// outcome: false belongs to -p 1 and true to -p 0.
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
  // The bad word stands after the '-', and still the -p 1 before it must not go out: the check
  // covers all the words before anything is sent.
  run = RunSession({"-p", "1", "-", "-X"}, {{"-p 1"}}, rejected);
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_THAT(run.err, HasSubstr("invalid option -- 'X'"));
  EXPECT_THAT(rejected.calls, IsEmpty());
}

TEST(SessionTest, ASignalEndsTheSessionWithItsStops) {
  FakeClient client;
  // The signal arrives during the read of the second line, so the -p 0 of the third is never
  // reached. Both stops are the run's own, sent although the session has no hold.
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
  // The zoom was stopped by its own line, so the end of input sends it no second stop; only pan
  // and tilt are still moving then. The 30 second hold is long enough not to run out during the
  // test.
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
  // A sign, a unit, an empty word, infinity and a time one second over a day are all refused. The
  // -1 is taken as the value of --hold, not as another option, and the valid -p 1 after it is not
  // sent.
  for (const char* seconds : {"-1", "2s", "", "inf", "86401"}) {
    FakeClient client;
    const Outcome run = RunWith({"--hold", seconds, "-p", "1"}, client);
    EXPECT_EQ(run.status, kExitUsage) << seconds;
    EXPECT_THAT(run.err, HasSubstr("invalid hold time")) << seconds;
    EXPECT_THAT(client.calls, IsEmpty()) << seconds;
  }
}

// What a line asks for holds for that line: its -v, and its -W, which waits
// before the line's first call and reports a driver not found as the line's.
TEST(SessionTest, ALinesVerboseAndDriverWaitAreItsOwn) {
  FakeClient client;
  const Outcome run = RunSession(
      {"-"}, {{"-v -p 1"}, {"-p 0"}, {"-W 0.5 -t 1"}, {"-v -t 0"}}, client);
  EXPECT_EQ(run.status, kExitSuccess);
  EXPECT_THAT(client.calls,
              ElementsAre(Pan(kPosi), Pan(kStop), "await driver 500ms",
                          Tilt(kPosi), Tilt(kStop)));
  // Only the first and last lines carry -v, so the calls of the two between them must leave no
  // trace. The pattern has to match the whole text, which makes an extra line fail; the times are
  // left open because they vary.
  EXPECT_THAT(run.err,
              MatchesRegex("ptzctl: zmcPan posi -> state true in [0-9.]+ ms\n"
                           "ptzctl: zmcTilt stop -> state true in [0-9.]+ "
                           "ms\n"));

  FakeClient without_driver;
  without_driver.driver_found = false;
  const Outcome waited =
      RunSession({"--json", "-"}, {{"-r"}, {"-W 1 -r"}}, without_driver);
  // A driver that is not found counts as a failed call, not as a usage error.
  EXPECT_EQ(waited.status, kExitCallFailed);
  std::vector<nlohmann::json> objects;
  std::istringstream lines(waited.out);
  for (std::string line; std::getline(lines, line);) {
    // Parsing throws on anything that is not JSON, so this also checks that standard output
    // carries nothing else.
    objects.push_back(nlohmann::json::parse(line));
  }
  // Has to be an assertion that ends the test, since the indexing below would run past a shorter
  // list.
  ASSERT_EQ(objects.size(), 6U) << waited.out;
  EXPECT_EQ(objects[2]["driver_wait"], 1.0);
  EXPECT_EQ(objects[2]["line"], 2) << "-W's failure names its line";
  EXPECT_EQ(objects[3]["line"], 2);
  EXPECT_EQ(objects[3]["method"], "zmcReset");
}

}  // namespace
}  // namespace ptzctl
