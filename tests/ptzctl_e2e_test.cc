// The ptzctl program as a shell script runs it, against the simulated driver
// service at the fixed address it calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver_service.h"
#include "private_network.h"
#include "process.h"
#include "recording_driver.h"

namespace {

using ptzsim::CallRecord;
using ptzsim::Faults;
using ptzsim::Method;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using testing_support::Output;
using testing_support::Process;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using Clock = std::chrono::steady_clock;

// Runs the built program as a child process and judges it by its exit, what it wrote and the
// requests the driver logged. A test sets up Faults where it needs them, starts the driver inside
// the test process, and runs the command to its end through Ptzctl, or keeps a Process where it
// must signal or inspect a live one. In the second case AwaitDriver keeps the two in step, so that
// a signal lands at a known point of the command line. The port is fixed, so main tries for a
// private network before any test binds it.
constexpr char kDriverAddress[] = "127.0.0.1:48057";
// The program prints the name it was started by, so this has to be built from the same PTZCTL_PATH
// that CommandLine passes as argv[0].
constexpr char kUsage[] =
    "Usage: " PTZCTL_PATH " -p <pan> -t <tilt> -z <zoom> -l <light>\n";

class PtzctlTest : public ::testing::Test {
 protected:
  // The faults have to be complete before this call, which hands them over. A failed ASSERT
  // returns from this helper only, so the test's body still goes on after it.
  void StartDriver(Faults faults = {}) {
    std::string error;
    ASSERT_TRUE(driver_.Start(kDriverAddress, std::move(faults), &error))
        << error << "; port 48057 is taken by another program and this "
        << "system gives the test no private network to avoid it";
  }

  static std::vector<std::string> CommandLine(std::vector<std::string> words) {
    words.insert(words.begin(), PTZCTL_PATH);
    return words;
  }

  static ProcessResult Ptzctl(std::vector<std::string> words,
                              Output output = Output::kCollected) {
    return RunProcess(CommandLine(std::move(words)), output);
  }

  // Waits until the driver has answered `answered` calls and holds
  // `in_flight` more.
  void AwaitDriver(size_t answered, int in_flight) {
    // Both numbers must match exactly: a driver that has gone past the awaited count fails the
    // wait just as one that never reaches it. As in StartDriver, a failure here does not end the
    // calling test.
    ASSERT_TRUE(testing_support::Eventually([&] {
      return driver_.calls().size() == answered &&
             driver_.calls_in_flight() == in_flight;
    })) << "the driver answered "
        << driver_.calls().size() << " calls and holds "
        << driver_.calls_in_flight();
  }

  // The method and request bytes of each call, in arrival order.
  [[nodiscard]] std::vector<std::pair<Method, std::string>> Received() const {
    std::vector<std::pair<Method, std::string>> received;
    for (const CallRecord& call : driver_.calls()) {
      // The bytes are the serialized message, in which protobuf leaves out a field of value zero.
      // A move of 1 is thus "\x08\x02", a stop "\x08\x01", and both a move of -1 and a light
      // turned off are the empty string.
      received.emplace_back(call.method, call.request);
    }
    return received;
  }

  // GoogleTest builds a new fixture for each test, so the log starts empty. Nothing listens until
  // StartDriver, which the test for a missing driver relies on.
  testing_support::RecordingDriver driver_;
};

TEST_F(PtzctlTest, SendsEachOptionInOrderOverOneConnection) {
  StartDriver();
  const ProcessResult run =
      Ptzctl({"-p", "1", "-t", "-1", "-z", "0", "-l", "1", "-r"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(Received(), ElementsAre(std::pair(Method::kPan, "\x08\x02"),
                                      std::pair(Method::kTilt, ""),
                                      std::pair(Method::kZoom, "\x08\x01"),
                                      std::pair(Method::kLight, "\x08\x01"),
                                      std::pair(Method::kReset, "\x08\x01")));
  const std::vector<CallRecord> calls = driver_.calls();
  for (const CallRecord& call : calls) {
    EXPECT_EQ(call.peer, calls.front().peer) << "a second connection";
  }
}

TEST_F(PtzctlTest, GroupedOptionsAndIgnoredWords) {
  StartDriver();
  // "north" is no option and is passed over. "-rl1" is -r followed by -l with its value attached,
  // and in "-p-1" the rest of the word is the value -1, not another option.
  const ProcessResult run = Ptzctl({"north", "-rl1", "-p-1", "-l", "0"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_THAT(Received(), ElementsAre(std::pair(Method::kReset, "\x08\x01"),
                                      std::pair(Method::kLight, "\x08\x01"),
                                      std::pair(Method::kPan, ""),
                                      std::pair(Method::kLight, "")));
}

TEST_F(PtzctlTest, NoOptionsMakeNoCall) {
  StartDriver();
  const ProcessResult run = Ptzctl({});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_TRUE(driver_.calls().empty());
}

// Options are carried out as they are read, not checked beforehand: pan has been sent by the time
// -x is met, and the tilt and reset after it are not. The log also shows that this ending sends no
// stop for pan.
TEST_F(PtzctlTest, ABadOptionEndsTheRunAfterTheEarlierCalls) {
  StartDriver();
  const ProcessResult run = Ptzctl({"-p", "1", "-x", "-t", "1", "-r"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            std::string(PTZCTL_PATH) + ": invalid option -- 'x'\n" + kUsage);
  EXPECT_THAT(Received(), ElementsAre(std::pair(Method::kPan, "\x08\x02")));
}

// A failure does not end the run: tilt fails, reset gets no message back, and pan is still called,
// which makes three calls. Only the two failures print a line, and the status is 2 although the
// last call succeeded.
TEST_F(PtzctlTest, FailedCallsAreReportedAndEndWithStatus2) {
  Faults faults;
  faults.status[Method::kTilt] =
      grpc::Status(grpc::StatusCode::UNAVAILABLE, "driver busy");
  faults.no_reply.insert(Method::kReset);
  StartDriver(std::move(faults));
  const ProcessResult run = Ptzctl({"-t", "1", "-r", "-p", "1"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out,
            "14: driver busy\n"
            "12: No message returned for unary request\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(driver_.calls().size(), 3U);
}

// StartDriver is left out on purpose. Each of the five options has to try its call and print its
// own line, hence the {5}; giving up after the first failure would print one.
TEST_F(PtzctlTest, WithoutADriverEveryOptionPrintsCode14) {
  const ProcessResult run =
      Ptzctl({"-p", "1", "-t", "-1", "-z", "0", "-l", "1", "-r"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, MatchesRegex("(14: failed to connect to all "
                                    "addresses[^\n]*\n){5}"));
}

TEST_F(PtzctlTest, AStatusMessageIsOneLineWithItsControlCharactersEscaped) {
  Faults faults;
  // Printed raw, the newline would make "fake: second" look like a report line of its own, and the
  // escape byte would reach the terminal. The two bytes of the UTF-8 letter are no control
  // characters and must come through unchanged.
  faults.status[Method::kTilt] = grpc::Status(
      grpc::StatusCode::INTERNAL, "line1\nfake: second\x1b[2J caf\xc3\xa9");
  StartDriver(std::move(faults));
  const ProcessResult run = Ptzctl({"-t", "1"});
  EXPECT_EQ(run.out, "13: line1\\nfake: second\\x1b[2J caf\xc3\xa9\n");
  EXPECT_EQ(run.exit_status, 2);
}

// Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. Pan and
// reset both fail, so a line is due again after the first one was lost, and the light and tilt
// calls show that the run goes on.
TEST_F(PtzctlTest, EveryOptionIsCarriedOutWhenTheReaderHasGone) {
  Faults faults;
  faults.status[Method::kPan] =
      grpc::Status(grpc::StatusCode::UNAVAILABLE, "driver busy");
  faults.status[Method::kReset] =
      grpc::Status(grpc::StatusCode::UNAVAILABLE, "driver busy");
  StartDriver(std::move(faults));
  const ProcessResult run =
      Ptzctl({"-p", "1", "-r", "-l", "1", "-t", "1"}, Output::kReaderGone);
  EXPECT_EQ(run.end_signal, 0) << "killed by signal " << run.end_signal;
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_THAT(Received(), ElementsAre(std::pair(Method::kPan, "\x08\x02"),
                                      std::pair(Method::kReset, "\x08\x01"),
                                      std::pair(Method::kLight, "\x08\x01"),
                                      std::pair(Method::kTilt, "\x08\x02")));
}

// Otherwise the first descriptor that gRPC opens takes the number, and the
// failure lines are written into it.
TEST_F(PtzctlTest, AClosedStandardOutputIsNotLeftForGrpcToTake) {
#ifdef PTZCTL_EMULATED
  GTEST_SKIP() << "the emulator's own descriptors take the free numbers";
#endif
  StartDriver();
  // The long wait keeps the process alive while its descriptors are inspected; the SIGTERM below
  // ends it early.
  Process run(CommandLine({"-p", "1", "-w", "10"}), Output::kClosed);
  // Once a call is answered, gRPC has opened its descriptors, so a free number 1 would be taken by
  // now.
  AwaitDriver(1, 0);
  const std::string fd1 = "/proc/" + std::to_string(run.pid()) + "/fd/1";
  char target[256] = {};
  const ssize_t length = readlink(fd1.c_str(), target, sizeof target - 1);
  // readlink adds no terminating NUL and returns -1 on failure, so the length is used, and a
  // failure compares as an empty string.
  EXPECT_EQ(std::string(target, length > 0 ? length : 0), "/dev/null");
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait().end_signal, SIGTERM);
}

TEST_F(PtzctlTest, AWaitSeparatesTwoRequestsOnOneConnection) {
  StartDriver();
  const ProcessResult run = Ptzctl({"-p", "1", "-w", "0.3", "-p", "0"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out + run.err, "");
  const std::vector<CallRecord> calls = driver_.calls();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[1].peer, calls[0].peer) << "a second connection";
  const auto gap = calls[1].time - calls[0].time;
  EXPECT_GE(gap, std::chrono::milliseconds(300)) << "the wait was cut short";
  // The 100 ms above the wait are all that the calls themselves may add, so a heavily loaded
  // machine can exceed them.
  EXPECT_LT(gap, std::chrono::milliseconds(400)) << "the wait overran";
}

TEST_F(PtzctlTest, AnInvalidWaitTimeIsRejectedLikeABadOption) {
  StartDriver();
  const ProcessResult run = Ptzctl({"-p", "1", "-w", "1x", "-p", "0"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            std::string(PTZCTL_PATH) + ": invalid wait time '1x'\n" + kUsage);
  EXPECT_THAT(Received(), ElementsAre(std::pair(Method::kPan, "\x08\x02")));
}

// A signal during a wait or during a call that the driver holds: the call is
// cancelled, no later option runs, and the axes left moving are stopped.
struct InterruptionCase {
  const char* name;
  int signal_number;
  bool during_call;  // else during the wait
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InterruptionCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const InterruptionCase& c, std::ostream* os) { *os << c.name; }

class InterruptedPtzctlTest
    : public PtzctlTest,
      public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(InterruptedPtzctlTest, StopsTheAxesLeftMovingAndEndsByTheSignal) {
  const bool during_call = GetParam().during_call;
  Faults faults;
  // The delay is far longer than the one second allowed below, so the run can pass only by
  // cancelling the call.
  if (during_call)
    faults.method_delay[Method::kLight] = std::chrono::seconds(30);
  StartDriver(std::move(faults));
  // Pan is moved and stopped again, so only zoom and tilt are owed a stop. The closing -r must
  // never reach the driver: a reset in the log would mean that options ran on after the signal.
  Process run(CommandLine({"-z", "1", "-p", "-1", "-p", "0", "-t", "1", "-l",
                           during_call ? "1" : "0", "-w",
                           during_call ? "0" : "30", "-r"}));
  // Four moves answered, then the light request is held, or answered and
  // the wait begun.
  if (during_call) {
    AwaitDriver(4, 1);
  } else {
    AwaitDriver(5, 0);
    // Answered is not yet received: the reply still has to reach ptzctl
    // before its 30 s wait begins, which takes a while under emulation.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const Clock::time_point signalled = Clock::now();
  run.Signal(GetParam().signal_number);
  const ProcessResult result = run.Wait();
  EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(1));

  EXPECT_EQ(result.end_signal, GetParam().signal_number);
  EXPECT_EQ(result.err, "");
  // The held call's failure line.
  EXPECT_THAT(result.out, MatchesRegex(during_call ? "1: [^\n]*\n" : ""));
  driver_.Stop();
  // The cancelled light call is logged when the driver notices, which may
  // be after the stops.
  std::vector<std::pair<Method, std::string>> moves = Received();
  // remove_if keeps the order of the other requests and returns where they end. With six moves and
  // one light request that is index 6 of 7, so the distance to the end counts the lights. They are
  // taken out because the place of a cancelled one in the log can vary.
  const auto lights = std::remove_if(moves.begin(), moves.end(), [](auto& m) {
    return m.first == Method::kLight;
  });
  EXPECT_EQ(moves.end() - lights, 1) << "one light request";
  moves.erase(lights, moves.end());
  // Tilt is stopped before zoom although zoom moved first, so the stops do not follow the order of
  // the moves.
  EXPECT_THAT(moves, ElementsAre(std::pair(Method::kZoom, "\x08\x02"),
                                 std::pair(Method::kPan, ""),
                                 std::pair(Method::kPan, "\x08\x01"),
                                 std::pair(Method::kTilt, "\x08\x02"),
                                 // The stops: pan was stopped already.
                                 std::pair(Method::kTilt, "\x08\x01"),
                                 std::pair(Method::kZoom, "\x08\x01")));
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedPtzctlTest,
    ::testing::Values(InterruptionCase{"SigintInAWait", SIGINT, false},
                      InterruptionCase{"SigtermInAWait", SIGTERM, false},
                      InterruptionCase{"SighupInAWait", SIGHUP, false},
                      InterruptionCase{"SigintInACall", SIGINT, true},
                      InterruptionCase{"SigtermInACall", SIGTERM, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The delay applies to every pan request, so it holds the move and then its stop as well. The
// first signal cancels the move, whose axis is still owed a stop because the driver did receive
// the request. The second cancels that stop, which gives two lines of code 1. This depends on pan
// being stopped before zoom: otherwise zoom's stop would be answered first and the second
// AwaitDriver would not see two answered calls.
TEST_F(PtzctlTest, ASecondSignalEndsTheStopsAtOnce) {
  Faults faults;
  faults.method_delay[Method::kPan] = std::chrono::seconds(30);
  StartDriver(std::move(faults));
  Process run(CommandLine({"-z", "1", "-p", "1", "-t", "1"}));
  AwaitDriver(1, 1);  // zoom answered, pan held
  run.Signal(SIGINT);
  AwaitDriver(2, 1);  // pan cancelled, the stop for pan held
  const Clock::time_point signalled = Clock::now();
  run.Signal(SIGINT);
  const ProcessResult result = run.Wait();
  EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(1));
  EXPECT_EQ(result.end_signal, SIGINT);
  EXPECT_THAT(result.out, MatchesRegex("1: [^\n]*\n1: [^\n]*\n"));
  driver_.Stop();
  // No tilt at all, and no stop for zoom after the second signal.
  EXPECT_THAT(Received(), ElementsAre(std::pair(Method::kZoom, "\x08\x02"),
                                      std::pair(Method::kPan, "\x08\x02"),
                                      std::pair(Method::kPan, "\x08\x01")));
}

}  // namespace

// The driver runs in this process and ptzctl is its child, so both share whichever network is
// entered here. Without a private one the tests still run, and StartDriver reports a port that is
// already taken.
int main(int argc, char** argv) {
  // Before gRPC starts any thread: a namespace applies to a whole process
  // only while it has one thread.
  std::string why;
  if (!testing_support::EnterPrivateNetwork(&why)) {
    std::cerr << "note: no private network (" << why
              << "); using the machine's port 48057\n";
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
