// The run's core: its holds on a scripted clock, its stops, and how a signal
// ends it, with a client that records what it is asked.
#include "run.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "common/output_queue.h"
#include "fake_run.h"
#include "guardian.h"
#include "interruption.h"
#include "recording_driver.h"

namespace ptzctl {
namespace {

using fake_run::FakeClient;
using fake_run::FakeGuardian;
using fake_run::kNega;
using fake_run::kPosi;
using fake_run::kStop;
using fake_run::Outcome;
using fake_run::RunSession;
using fake_run::RunWith;
using fake_run::ScriptedSignal;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Signals in the middle of events (calls or waits, counted from 0).
struct InterruptedCase {
  const char* name;
  std::vector<std::string> words;
  std::map<size_t, ScriptedSignal> signals;
  std::vector<bool> outcomes;  // of the calls and waits; missing = success
  std::vector<std::string> events;
  std::string told;  // what the guardian was told (FakeGuardian)
  int signal;        // the one the run ends by
};

void PrintTo(const InterruptedCase& c, std::ostream* os) { *os << c.name; }

class InterruptedRunTest : public ::testing::TestWithParam<InterruptedCase> {};

TEST_P(InterruptedRunTest, StopsWhatMayBeMovingAndEndsByTheFirstSignal) {
  FakeClient client;
  client.signal_during = GetParam().signals;
  client.outcomes = GetParam().outcomes;
  const Outcome run = RunWith(GetParam().words, client);
  EXPECT_EQ(run.signal, GetParam().signal);
  EXPECT_EQ(run.status, 128 + GetParam().signal);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(client.calls, GetParam().events);
  EXPECT_EQ(run.told, GetParam().told);
  const bool sent_stops =
      client.calls.size() > client.signal_during.begin()->first + 1;
  if (sent_stops) {
    EXPECT_EQ(client.call_timeout, kStopCallTimeout) << "stops are bounded";
  }
}

const std::string kPanPosi = "pan " + std::to_string(kPosi);
const std::string kPanStop = "pan " + std::to_string(kStop);
const std::string kTiltNega = "tilt " + std::to_string(kNega);
const std::string kTiltStop = "tilt " + std::to_string(kStop);
const std::string kZoomPosi = "zoom " + std::to_string(kPosi);
const std::string kZoomStop = "zoom " + std::to_string(kStop);
constexpr std::chrono::milliseconds kSoonAfter{900};
constexpr std::chrono::milliseconds kLater{1500};

INSTANTIATE_TEST_SUITE_P(
    Table, InterruptedRunTest,
    ::testing::Values(
        InterruptedCase{
            "InAWait",
            {"-p", "1", "-t", "-1", "-w", "5", "-z", "1", "-r"},
            {{2, {SIGINT}}},
            {},
            {kPanPosi, kTiltNega, "wait 5000ms", kPanStop, kTiltStop},
            "{pan} {pan,tilt} {tilt} {} over",
            SIGINT},
        // The cancelled move counts: the driver may have started it.
        InterruptedCase{"InAMoveCall",
                        {"-z", "1", "-p", "1", "-l", "1"},
                        {{1, {SIGTERM}}},
                        {},
                        {kZoomPosi, kPanPosi, kPanStop, kZoomStop},
                        "{zoom} {pan,zoom} {zoom} {} over",
                        SIGTERM},
        InterruptedCase{
            "AfterAStop",
            {"-p", "1", "-p", "0", "-t", "-1", "-w", "1"},
            {{3, {SIGHUP}}},
            {},
            {kPanPosi, kPanStop, kTiltNega, "wait 1000ms", kTiltStop},
            "{pan} {} {tilt} {} over",
            SIGHUP},
        // Nothing was sent, so there is nothing to stop.
        InterruptedCase{"InTheWaitForTheDriver",
                        {"-W", "30", "-p", "1", "-w", "1", "-p", "0"},
                        {{0, {SIGTERM}}},
                        {},
                        {"await driver 30000ms"},
                        "over",
                        SIGTERM},
        InterruptedCase{"NothingMoving",
                        {"-l", "1", "-w", "1", "-r"},
                        {{1, {SIGINT}}},
                        {},
                        {"light 1", "wait 1000ms"},
                        "over",
                        SIGINT},
        InterruptedCase{"InTheLastCall",
                        {"-r", "-t", "-1"},
                        {{1, {SIGINT}}},
                        {},
                        {"reset 1", kTiltNega, kTiltStop},
                        "{tilt} {} over",
                        SIGINT},
        // A stop counts only once the driver has confirmed it.
        InterruptedCase{"ACancelledStopIsSentAgain",
                        {"-p", "1", "-p", "0", "-w", "1"},
                        {{1, {SIGTERM}}},
                        {},
                        {kPanPosi, kPanStop, kPanStop},
                        "{pan} {} over",
                        SIGTERM},
        InterruptedCase{"AFailedStopIsSentAgain",
                        {"-t", "0", "-w", "0.3"},
                        {{1, {SIGINT}}},
                        {false},
                        {kTiltStop, "wait 300ms", kTiltStop},
                        "{tilt} {} over",
                        SIGINT},
        // coreutils timeout, a closed terminal: one interruption.
        InterruptedCase{
            "SignalsWithinASecondAreOne",
            {"-p", "1", "-z", "1", "-w", "9"},
            {{2, {SIGINT}}, {3, {SIGTERM, kSoonAfter}}},
            {},
            {kPanPosi, kZoomPosi, "wait 9000ms", kPanStop, kZoomStop},
            "{pan} {pan,zoom} {zoom} {} over",
            SIGINT},
        InterruptedCase{"ALaterSignalAbandonsTheStops",
                        {"-p", "1", "-z", "1", "-w", "9"},
                        {{2, {SIGINT}}, {3, {SIGTERM, kLater}}},
                        {},
                        {kPanPosi, kZoomPosi, "wait 9000ms", kPanStop},
                        "{pan} {pan,zoom} over",
                        SIGINT}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The last moments of a run: the final word to the guardian, and the wait
// for it to go. A signal there is an interruption like any other: the run
// sends its stops and ends by it. Here the guardian lingers after its
// farewell, as a stopped one does, which keeps the run in that window until
// the signal comes; the signal's handler either ran earlier (and the
// watching thread is late to raise it) or runs now.
TEST(RunCommandLineTest, ASignalAtTheVeryEndEndsTheRunByItWithItsStops) {
  for (const bool admitted_early : {true, false}) {
    FakeClient client;
    FakeClient::RecordingInterruption interruption(client);
    if (admitted_early) {
      ASSERT_TRUE(interruption.AdmitSignal());
    }
    FakeGuardian guardian;
    guardian.at_farewell = [&](const std::function<bool()>& give_up) {
      if (!admitted_early) {
        ASSERT_TRUE(interruption.AdmitSignal());
      }
      interruption.Raise(SIGHUP);
      // Lingers, as a stopped guardian does, until the run gives up on it.
      EXPECT_TRUE(testing_support::Eventually(give_up));
    };
    std::vector<std::string> words = {"ptzctl", "-p", "1"};
    std::vector<char*> argv = ::testing_support::ArgvOf(words);
    ptz_common::OutputQueue output;
    const RunOutcome run =
        RunCommandLine(3, argv.data(), client, interruption, output, guardian);
    EXPECT_EQ(run.signal, SIGHUP) << admitted_early;
    EXPECT_EQ(run.status, 128 + SIGHUP) << admitted_early;
    EXPECT_THAT(client.calls, ElementsAre(kPanPosi, kPanStop))
        << admitted_early;
    // The guardian has had its farewell: the run stops on its own.
    EXPECT_EQ(guardian.told(), "{pan} over") << admitted_early;
  }
}

// A dead-man's hold does not wait for the driver's slowest call: when the
// pan's hold runs out while the tilt's call is in flight, the pan's stop goes
// out beside it, and the tilt's call goes on to its answer.
TEST(RunTest, AHoldRunsOutOnTimeWhileAnotherCallIsInFlight) {
  FakeClient client;
  const std::string tilt = "tilt " + std::to_string(kPosi);
  std::atomic<bool> overtaken{false};
  client.during_each_call = [&](const std::string& call) {
    if (call != tilt) return;
    // Held until the pan's stop has gone out beside it, as a slow driver
    // would hold it.
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      const std::vector<std::string> calls = client.CallsSoFar();
      if (std::find(calls.begin(), calls.end(), kPanStop) != calls.end()) {
        overtaken = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  const Outcome run = RunSession({"--hold", "0.3", "--json", "-"},
                                 {{"-p 1"}, {"-t 1"}}, client);
  EXPECT_EQ(run.status, kExitSuccess) << run.err;
  EXPECT_TRUE(overtaken) << "the pan's stop waited for the tilt's answer";
  // The tilt's stop comes at the end of input, as for any held move.
  EXPECT_THAT(client.calls, ElementsAre(kPanPosi, tilt, kPanStop, kTiltStop));
  std::vector<std::string> reported;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json object = nlohmann::json::parse(line);
    if (!object.contains("method")) continue;
    reported.push_back(object["method"].get<std::string>() + " " +
                       object["state"].dump() + " " +
                       object.value("reason", "asked"));
  }
  // The tilt's answer comes after the stop that overtook it.
  EXPECT_THAT(reported,
              ElementsAre("zmcPan true asked", "zmcPan true hold",
                          "zmcTilt true asked", "zmcTilt true end_of_input"));
}

// A run on a clock that moves only when a test says so.
class ScriptedClockTest : public ::testing::Test {
 protected:
  ScriptedClockTest()
      : interruption_(client_),
        run_(client_, interruption_, output_, guardian_, reporters_,
             [this] { return now_; }) {}

  ptzctl::Run::Clock::time_point now_{std::chrono::hours(1)};
  FakeClient client_;
  FakeClient::RecordingInterruption interruption_;
  ptz_common::OutputQueue output_;
  Reporters reporters_;
  FakeGuardian guardian_;
  ptzctl::Run run_;
};

// A slow move call must not eat into its hold: the move is on only once
// the driver has answered.
TEST_F(ScriptedClockTest, AHoldCountsFromTheEndOfItsCall) {
  using std::chrono::milliseconds;
  run_.holds() = Holds(milliseconds(500));
  client_.during_each_call = [this](const std::string& /*call*/) {
    now_ += milliseconds(300);
  };
  const auto started = now_;
  run_.Move(kPan, zmcentry::posi);
  EXPECT_EQ(run_.holds().Next(), started + milliseconds(800));
  EXPECT_EQ(run_.holds().Due(started + milliseconds(799)), 0U);
  // Stopping the axes whose hold ran out: the stop's call takes its time
  // too, and ends the hold.
  now_ = started + milliseconds(800);
  run_.StopHeldAxesDue();
  EXPECT_THAT(client_.calls, ElementsAre(kPanPosi, kPanStop));
  EXPECT_EQ(run_.holds().Next(), std::nullopt);
  EXPECT_EQ(run_.maybe_moving(), 0U);
}

// Holds that run out together are stopped one after the other, in axis
// order, each once: the stops of one batch do not go out beside each other.
TEST_F(ScriptedClockTest, HoldsThatRunOutTogetherStopInAxisOrderOnce) {
  using std::chrono::milliseconds;
  run_.holds() = Holds(milliseconds(500));
  run_.Move(kTilt, zmcentry::posi);
  run_.Move(kPan, zmcentry::nega);
  run_.Move(kZoom, zmcentry::posi);
  client_.calls.clear();
  now_ += milliseconds(500);
  run_.StopHeldAxesDue();
  EXPECT_THAT(client_.calls, ElementsAre(kPanStop, kTiltStop, kZoomStop));
  EXPECT_EQ(run_.maybe_moving(), 0U);
}

// A stop that fails leaves its axis due: it is sent again every
// kStopRetryInterval, during whatever wait comes, until one succeeds. The
// stops sent again keep no run longer than it lasts, and a move of the axis
// takes their place.
TEST_F(ScriptedClockTest, AFailedStopIsSentAgainUntilItSucceeds) {
  using std::chrono::milliseconds;
  client_.during_each_wait = [this](std::chrono::nanoseconds duration) {
    now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        duration);
  };
  // The events: the move, two failed stops and a wait between them, then
  // the stop that succeeds.
  client_.outcomes = {true, false, true, false, true, true};
  run_.Move(kPan, zmcentry::posi);
  EXPECT_EQ(run_.Move(kPan, zmcentry::stop), std::nullopt);
  EXPECT_EQ(run_.maybe_moving(), AxisBit(kPan));
  run_.Wait("1.2", milliseconds(1200));
  EXPECT_THAT(client_.calls,
              ElementsAre(kPanPosi, kPanStop, "wait 500ms", kPanStop,
                          "wait 500ms", kPanStop, "wait 200ms"));
  EXPECT_EQ(run_.maybe_moving(), 0U);
  EXPECT_EQ(run_.holds().Next(), std::nullopt);

  client_.calls.clear();
  client_.outcomes = {false};
  run_.Move(kTilt, zmcentry::stop);
  run_.AwaitHolds();
  EXPECT_THAT(client_.calls, ElementsAre(kTiltStop)) << "no wait for it";
  run_.Move(kTilt, zmcentry::posi);
  EXPECT_EQ(run_.holds().Next(), std::nullopt) << "the move takes its place";
}

// Hears each call's request, and why it went out.
struct CallReasons : Reporter {
  void Called(const CallReport& call) override {
    const char* reason = StopReasonName(call.request.reason);
    heard.push_back(std::string(call.request.method) + " " +
                    call.request.value_name +
                    (reason != nullptr ? std::string(" for ") + reason : ""));
  }
  std::vector<std::string> heard;
};

// A program reading --json must tell the stops that the run sent of its
// own accord from those it asked for.
TEST_F(ScriptedClockTest, EachStopOfTheRunsOwnTellsWhyItWentOut) {
  using std::chrono::milliseconds;
  CallReasons reasons;
  reporters_.Add(reasons);
  run_.holds() = Holds(milliseconds(500));
  // The third call, the tilt's stop, fails.
  client_.outcomes = {true, true, false};
  run_.Move(kPan, zmcentry::posi);
  now_ += milliseconds(500);
  run_.StopHeldAxesDue();
  run_.Move(kTilt, zmcentry::stop);
  now_ += kStopRetryInterval;
  run_.StopHeldAxesDue();
  run_.Move(kZoom, zmcentry::posi);
  run_.StopEveryMovingAxis(StopReason::kEndOfInput);
  EXPECT_THAT(reasons.heard,
              ElementsAre("zmcPan posi", "zmcPan stop for hold", "zmcTilt stop",
                          "zmcTilt stop for retry", "zmcZoom posi",
                          "zmcZoom stop for end_of_input"));
}

// Hears how long the run waited for the stops of killed runs.
struct EndedRunsWaits : Reporter {
  void EndedRunsWaited(std::chrono::nanoseconds took, bool gave_up) override {
    heard.emplace_back(took, gave_up);
  }
  std::vector<std::pair<std::chrono::nanoseconds, bool>> heard;
};

// A killed run's guardian may still owe stops: the first request waits for
// them, and says how long it waited; only the first.
TEST_F(ScriptedClockTest, TheFirstRequestWaitsForAKilledRunsStops) {
  EndedRunsWaits waits;
  reporters_.Add(waits);
  client_.during_each_wait = [this](std::chrono::nanoseconds duration) {
    now_ += duration;
  };
  guardian_.owed_checks_left = 3;  // found owed, then twice more
  run_.LetEndedRunsStopFirst();
  using std::chrono::milliseconds;
  EXPECT_THAT(waits.heard, ElementsAre(std::pair(milliseconds(15), false)));
  guardian_.owed_checks_left = 1;
  run_.LetEndedRunsStopFirst();
  EXPECT_THAT(waits.heard, SizeIs(1)) << "the later requests do not wait";
}

// Stops that never come are waited for kStopsOfEndedRunsWait, and the run
// says that it went on without them, -v or not.
TEST_F(ScriptedClockTest, TheWaitForAKilledRunsStopsHasABound) {
  EndedRunsWaits waits;
  reporters_.Add(waits);
  client_.during_each_wait = [this](std::chrono::nanoseconds duration) {
    now_ += duration;
  };
  guardian_.owed_checks_left = std::numeric_limits<int>::max();
  ::testing::internal::CaptureStderr();
  run_.LetEndedRunsStopFirst();
  output_.Flush();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ptzctl: waited 10.000 s before the first request for the stops "
            "of a killed run, which did not come: going on\n");
  EXPECT_THAT(waits.heard,
              ElementsAre(std::pair(
                  std::chrono::nanoseconds(kStopsOfEndedRunsWait), true)));
}

// A run without a killed run before it does not wait, and says nothing.
TEST_F(ScriptedClockTest, NothingOwedMeansNoWait) {
  EndedRunsWaits waits;
  reporters_.Add(waits);
  run_.LetEndedRunsStopFirst();
  EXPECT_THAT(waits.heard, IsEmpty());
  EXPECT_THAT(client_.calls, IsEmpty());
}

// Every path that stops goes through StopAxes: the axes asked for, in axis
// order, whatever order they were moved in.
TEST_F(ScriptedClockTest, StopsGoOutInAxisOrder) {
  run_.Move(kZoom, zmcentry::nega);
  run_.Move(kPan, zmcentry::posi);
  run_.Move(kTilt, zmcentry::posi);
  client_.calls.clear();
  run_.StopAxes(AxisBit(kZoom) | AxisBit(kPan));
  EXPECT_THAT(client_.calls, ElementsAre(kPanStop, kZoomStop));
  EXPECT_EQ(run_.maybe_moving(), AxisBit(kTilt));
  run_.StopEveryMovingAxis(StopReason::kEndOfInput);
  EXPECT_THAT(client_.calls, ElementsAre(kPanStop, kZoomStop, kTiltStop));
  EXPECT_EQ(run_.maybe_moving(), 0U);
}

}  // namespace
}  // namespace ptzctl
