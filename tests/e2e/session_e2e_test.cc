// Sessions, holds and --json as a controlling program uses them: lines on a
// pipe, against the simulated driver service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_service.h"
#include "process.h"
#include "ptzctl_fixture.h"

namespace {

using ptzsim::CallRecord;
using ptzsim::Faults;
using ptzsim::Method;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using testing_support::Input;
using testing_support::Output;
using testing_support::Process;
using testing_support::ProcessResult;
using testing_support::PtzctlTest;

// Requests as the driver receives them (the direction's field: none for
// nega, 1 for stop, 2 for posi).
const std::pair<Method, std::string> kPanPosi{Method::kPan, "\x08\x02"};
const std::pair<Method, std::string> kPanStop{Method::kPan, "\x08\x01"};
const std::pair<Method, std::string> kTiltPosi{Method::kTilt, "\x08\x02"};
const std::pair<Method, std::string> kTiltNega{Method::kTilt, ""};
const std::pair<Method, std::string> kTiltStop{Method::kTilt, "\x08\x01"};
const std::pair<Method, std::string> kLightOn{Method::kLight, "\x08\x01"};

class SessionTest : public PtzctlTest {
 protected:
  static Process Session(std::vector<std::string> words) {
    return Process(CommandLine(std::move(words)), Output::kCollected,
                   Input::kPiped);
  }
};

TEST_F(SessionTest, LinesGoOverOneConnectionAndARejectedLineSendsNothing) {
  StartDriver();
  Process session = Session({"-"});
  ASSERT_TRUE(session.Write("-p 1\n-t 1 -P 0\n-w 0.2\n# done\n-p 0 -l 1\n"));
  const ProcessResult result = session.Wait();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "ptzctl: line 2: invalid option -- 'P'\n");
  EXPECT_THAT(Received(), ElementsAre(kPanPosi, kPanStop, kLightOn));
  const std::vector<CallRecord> calls = driver_.calls();
  for (const CallRecord& call : calls) {
    EXPECT_EQ(call.peer, calls.front().peer) << "a second connection";
  }
}

TEST_F(SessionTest, EachLineIsCarriedOutAsItArrives) {
  StartDriver();
  Process session = Session({"-"});
  ASSERT_TRUE(session.Write("-p 1\n"));
  AwaitDriver(1, 0);
  ASSERT_TRUE(session.Write("-p 0\n"));
  session.CloseInput();
  EXPECT_EQ(session.Wait().exit_status, 0);
  EXPECT_THAT(Received(), ElementsAre(kPanPosi, kPanStop));
}

// A controller that died while it wrote "-p 1 -w 0.5 -p 0" left "-p 1"
// without its newline: that is not a line to carry out.
TEST_F(SessionTest, ALastLineWithoutItsNewlineIsNotCarriedOut) {
  StartDriver();
  Process session = Session({"-"});
  ASSERT_TRUE(session.Write("-p 1"));
  session.CloseInput();
  const ProcessResult result = session.Wait();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "ptzctl: line 1: no end of line; not carried out\n");
  EXPECT_THAT(Received(), ::testing::IsEmpty());
}

TEST_F(SessionTest, AHoldStopsAMoveThatNoLineRenewed) {
  StartDriver();
  Process session = Session({"--hold", "0.5", "-"});
  ASSERT_TRUE(session.Write("-p 1\n"));
  AwaitDriver(2, 0);  // the move, then its stop
  ASSERT_TRUE(session.Write("-l 1\n"));
  EXPECT_EQ(session.Wait().exit_status, 0);
  EXPECT_THAT(Received(), ElementsAre(kPanPosi, kPanStop, kLightOn));
  const std::vector<CallRecord> calls = driver_.calls();
  EXPECT_GE(calls[1].time - calls[0].time, milliseconds(500));
}

TEST_F(SessionTest, ARepeatedMoveRenewsItsHold) {
  constexpr milliseconds kHold(1000);
  StartDriver();
  Process session = Session({"--hold", "1", "-"});
  for (int renewal = 0; renewal < 4; ++renewal) {
    if (renewal > 0) std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(session.Write("-p 1\n"));
  }
  // The four moves, then the last one's stop.
  ASSERT_TRUE(testing_support::Eventually([this] {
    const std::vector<CallRecord> calls = driver_.calls();
    return std::count_if(calls.begin(), calls.end(),
                         [](const CallRecord& call) {
                           return call.request == kPanPosi.second;
                         }) == 4 &&
           calls.back().request == kPanStop.second &&
           driver_.calls_in_flight() == 0;
  })) << "the moves and the last one's stop";
  EXPECT_EQ(session.Wait().exit_status, 0);
  // Each move calls the driver; the axis is stopped once its last move is
  // `kHold` old, and not between moves that came sooner (a loaded machine
  // may space them further, and then stops between them are right).
  const std::vector<CallRecord> calls = driver_.calls();
  ASSERT_EQ(calls.front().request, kPanPosi.second);
  auto last_move = calls.front().time;
  for (size_t i = 1; i < calls.size(); ++i) {
    if (calls[i].request == kPanStop.second) {
      EXPECT_GE(calls[i].time - last_move, kHold) << "stop " << i;
      continue;
    }
    // A move that came sooner than the hold found no stop before it.
    if (calls[i].time - last_move < kHold - milliseconds(100)) {
      EXPECT_NE(calls[i - 1].request, kPanStop.second) << "move " << i;
    }
    last_move = calls[i].time;
  }
  EXPECT_EQ(calls.back().request, kPanStop.second);
}

TEST_F(SessionTest, TheEndOfInputStopsWhatIsHeld) {
  StartDriver();
  Process session = Session({"--hold", "30", "-"});
  ASSERT_TRUE(session.Write("-p 1\n-t -1\n"));
  session.CloseInput();
  const std::optional<ProcessResult> result =
      session.WaitFor(std::chrono::seconds(20));
  ASSERT_TRUE(result) << "the session waited for its holds";
  EXPECT_EQ(result->exit_status, 0);
  EXPECT_THAT(Received(),
              ElementsAre(kPanPosi, kTiltNega, kPanStop, kTiltStop));
}

TEST_F(SessionTest, AHoldOnACommandLineBoundsItsMoves) {
  StartDriver();
  const ProcessResult run = Ptzctl({"--hold", "1", "-p", "1", "-t", "1"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out + run.err, "");
  // Two holds that run out a moment apart: the second stop goes out beside
  // the first, which it may overtake.
  std::vector<std::pair<Method, std::string>> received = Received();
  ASSERT_EQ(received.size(), 4U);
  EXPECT_THAT(std::vector(received.begin(), received.begin() + 2),
              ElementsAre(kPanPosi, kTiltPosi));
  EXPECT_THAT(std::vector(received.begin() + 2, received.end()),
              ::testing::UnorderedElementsAre(kPanStop, kTiltStop));
  const std::vector<CallRecord> calls = driver_.calls();
  for (size_t stop = 2; stop < calls.size(); ++stop) {
    const CallRecord& move =
        calls[calls[stop].method == calls[0].method ? 0 : 1];
    EXPECT_GE(calls[stop].time - move.time, milliseconds(1000))
        << "each move held for its second";
  }
}

TEST_F(SessionTest, ASignalEndsTheSessionWithItsStops) {
  StartDriver();
  Process session = Session({"-"});
  ASSERT_TRUE(session.Write("-p 1\n-t 1\n"));
  AwaitDriver(2, 0);
  session.Signal(SIGTERM);
  // The stops, before the end of input: a signal that comes as the input
  // ends may find the session over, as it may find any program that ends.
  AwaitDriver(4, 0);
  const ProcessResult result = session.Wait();
  EXPECT_EQ(result.end_signal, SIGTERM);
  EXPECT_THAT(Received(),
              ElementsAre(kPanPosi, kTiltPosi, kPanStop, kTiltStop));
}

TEST_F(SessionTest, AKilledSessionIsStoppedByItsGuardian) {
  StartDriver();
  Process session = Session({"-"});
  ASSERT_TRUE(session.Write("-t 1\n"));
  AwaitDriver(1, 0);
  session.Signal(SIGKILL);
  EXPECT_EQ(session.Wait().end_signal, SIGKILL);
  AwaitDriver(2, 0);
  EXPECT_THAT(Received(), ElementsAre(kTiltPosi, kTiltStop));
}

// Every line of `out`, parsed: the test fails on one that is not JSON.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> objects;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(object.is_discarded()) << "not JSON: " << line;
    objects.push_back(object);
  }
  return objects;
}

TEST_F(SessionTest, JsonReportsEachCallWithItsStatus) {
  Faults faults;
  faults.status[Method::kLight] =
      grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "lamp out");
  StartDriver(std::move(faults));
  const ProcessResult run = Ptzctl({"--json", "-p", "1", "-l", "1", "-p", "0"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err, "");
  const std::vector<nlohmann::json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 4U) << run.out;
  EXPECT_EQ(objects[0]["state"], true);
  EXPECT_EQ(objects[1]["method"], "zmcLight");
  EXPECT_EQ(objects[1]["code"], 9);
  EXPECT_EQ(objects[1]["message"], "lamp out");
  EXPECT_EQ(objects[3]["maybe_moving"], nlohmann::json::array());
}

TEST_F(SessionTest, JsonWithoutADriverGivesCode14ForEachCall) {
  const ProcessResult run = Ptzctl({"--json", "-p", "1", "-r"});
  EXPECT_EQ(run.exit_status, 2);
  const std::vector<nlohmann::json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 3U) << run.out;
  EXPECT_EQ(objects[0]["code"], 14);
  EXPECT_EQ(objects[1]["code"], 14);
  EXPECT_EQ(objects[2]["maybe_moving"], nlohmann::json::array({"pan"}));
}

}  // namespace
