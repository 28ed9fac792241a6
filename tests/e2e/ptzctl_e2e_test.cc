// The ptzctl program as a shell script runs it, against the simulated driver
// service at the fixed address it calls.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver_service.h"
#include "h2_driver.h"
#include "process.h"
#include "pty_process.h"
#include "ptzctl_fixture.h"
#include "recording_driver.h"

namespace {

using ptzsim::CallRecord;
using ptzsim::Faults;
using ptzsim::Method;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;
using testing_support::BesideThisProgram;
using testing_support::H2Driver;
using testing_support::Output;
using testing_support::Process;
using testing_support::ProcessResult;
using testing_support::PtzctlPath;
using testing_support::ReadFile;
using testing_support::RunProcess;
using Clock = std::chrono::steady_clock;
using testing_support::kDriverAddress;
using testing_support::kLightOff;
using testing_support::kLightOn;
using testing_support::kPanNega;
using testing_support::kPanPosi;
using testing_support::kPanStop;
using testing_support::kReset;
using testing_support::kTiltNega;
using testing_support::kTiltPosi;
using testing_support::kTiltStop;
using testing_support::kZoomPosi;
using testing_support::kZoomStop;
using testing_support::PtzctlTest;
using testing_support::RejectionText;

TEST_F(PtzctlTest, SendsEachOptionInOrderOverOneConnection) {
  StartDriver();
  const ProcessResult run =
      Ptzctl({"-p", "1", "-t", "-1", "-z", "0", "-l", "1", "-r"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(Received(),
              ElementsAre(kPanPosi, kTiltNega, kZoomStop, kLightOn, kReset));
  const std::vector<CallRecord> calls = driver_.calls();
  for (const CallRecord& call : calls) {
    EXPECT_EQ(call.peer, calls.front().peer) << "a second connection";
  }
}

TEST_F(PtzctlTest, GroupedOptionsAndIgnoredWords) {
  StartDriver();
  const ProcessResult run = Ptzctl({"north", "-rl1", "-p-1", "-l", "0"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_THAT(Received(), ElementsAre(kReset, kLightOn, kPanNega, kLightOff));
}

TEST_F(PtzctlTest, NoOptionsMakeNoCall) {
  StartDriver();
  const ProcessResult run = Ptzctl({});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_TRUE(driver_.calls().empty());
}

TEST_F(PtzctlTest, ABadOptionEndsTheRunAfterTheEarlierCalls) {
  StartDriver();
  const ProcessResult run = Ptzctl({"-p", "1", "-x", "-t", "1", "-r"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, RejectionText("invalid option -- 'x'"));
  EXPECT_THAT(Received(), ElementsAre(kPanPosi));
}

TEST_F(PtzctlTest, HelpVersionAndALongOptionThatIsNotOne) {
  StartDriver();
  for (const char* word : {"-h", "--help"}) {
    const ProcessResult help = Ptzctl({word});
    EXPECT_EQ(help.exit_status, 0) << word;
    EXPECT_EQ(help.err, "") << word;
    for (const char* option :
         {"-p", "-t", "-z", "-l", "-r", "-w", "-W", "-v", "--hold", "--json"}) {
      EXPECT_THAT(help.out, HasSubstr(std::string("  ") + option + " "))
          << word << " names " << option;
    }
  }
  const ProcessResult version = Ptzctl({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1),
            "ptzctl " + ReadFile(BesideThisProgram("version")));
  const ProcessResult bogus = Ptzctl({"--bogus"});
  EXPECT_EQ(bogus.exit_status, 1);
  EXPECT_EQ(bogus.out, "");
  EXPECT_EQ(bogus.err, RejectionText("unrecognized option '--bogus'"));
  EXPECT_TRUE(driver_.calls().empty());
}

// Mistakes and -v tell a person on standard error; with standard error
// redirected and no -v it stays empty, and the calls are the same.
TEST_F(PtzctlTest, RemarksOnlyWithVerboseWhenStandardErrorIsAPipe) {
  StartDriver();
  const ProcessResult quiet = Ptzctl({"-l", "on", "-p", "1x", "pan"});
  EXPECT_EQ(quiet.exit_status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  const ProcessResult verbose = Ptzctl({"-l", "on", "-p", "1x", "pan", "-v"});
  EXPECT_EQ(verbose.exit_status, 0);
  EXPECT_EQ(verbose.out, "");
  EXPECT_THAT(verbose.err,
              MatchesRegex("ptzctl: ignored 'pan': not options\n"
                           "ptzctl: -l 'on' is not a number; read as 0 "
                           "\\(off\\)\n"
                           "ptzctl: zmcLight off -> state true in [0-9.]+ ms\n"
                           "ptzctl: -p '1x' has text after its number; read "
                           "as 1 \\(posi\\)\n"
                           "ptzctl: zmcPan posi -> state true in [0-9.]+ "
                           "ms\n"));
  EXPECT_THAT(Received(),
              ElementsAre(kLightOff, kPanPosi, kLightOff, kPanPosi));
}

// The driver is on this machine: no proxy variable may send a call elsewhere.
TEST_F(PtzctlTest, ProxyVariablesDoNotApply) {
  StartDriver();
  const ProcessResult run = RunProcess(
      {"/usr/bin/env", "http_proxy=http://proxy.invalid:3128",
       "https_proxy=http://127.0.0.1:9", "grpc_proxy=http://127.0.0.1:9",
       PtzctlPath(), "-p", "1", "-l", "1", "-r"});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(driver_.calls().size(), 3U);
}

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

TEST_F(PtzctlTest, WithoutADriverEveryOptionPrintsCode14) {
  const ProcessResult run =
      Ptzctl({"-p", "1", "-t", "-1", "-z", "0", "-l", "1", "-r"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, MatchesRegex("(14: failed to connect to all "
                                    "addresses[^\n]*\n){5}"));
  // -v adds its lines and one hint on standard error, and nothing else.
  const ProcessResult verbose = Ptzctl({"-v", "-p", "1", "-r"});
  EXPECT_EQ(verbose.exit_status, 2);
  EXPECT_THAT(verbose.out, MatchesRegex("(14: failed to connect to all "
                                        "addresses[^\n]*\n){2}"));
  EXPECT_THAT(verbose.err,
              MatchesRegex("ptzctl: zmcPan posi -> code 14 in [0-9.]+ ms\n"
                           "ptzctl: zmcReset true -> code 14 in [0-9.]+ ms\n"
                           "ptzctl: nothing listens at localhost:48057 "
                           "\\(connection refused\\): is the driver service "
                           "running\\? [^\n]*\n"));
}

TEST_F(PtzctlTest, AStatusMessageIsOneLineWithItsControlCharactersEscaped) {
  Faults faults;
  faults.status[Method::kTilt] = grpc::Status(
      grpc::StatusCode::INTERNAL, "line1\nfake: second\x1b[2J caf\xc3\xa9");
  StartDriver(std::move(faults));
  const ProcessResult run = Ptzctl({"-t", "1"});
  EXPECT_EQ(run.out, "13: line1\\nfake: second\\x1b[2J caf\xc3\xa9\n");
  EXPECT_EQ(run.exit_status, 2);
}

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
  EXPECT_THAT(Received(), ElementsAre(kPanPosi, kReset, kLightOn, kTiltPosi));
}

// Otherwise the first descriptor that gRPC opens takes the number, and the
// failure lines are written into it.
TEST_F(PtzctlTest, AClosedStandardOutputIsNotLeftForGrpcToTake) {
#ifdef PTZCTL_EMULATED
  GTEST_SKIP() << "the emulator's own descriptors take the free numbers";
#endif
  StartDriver();
  Process run(CommandLine({"-p", "1", "-w", "10"}), Output::kClosed);
  AwaitDriver(1, 0);
  const std::string fd1 = "/proc/" + std::to_string(run.pid()) + "/fd/1";
  char target[256] = {};
  const ssize_t length = readlink(fd1.c_str(), target, sizeof target - 1);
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
  // How precisely it waits is bench/wait_error's to measure; a loaded or
  // emulated machine adds its own delays.
  EXPECT_LT(gap, std::chrono::seconds(30)) << "the wait overran";
}

// The driver restarts while the run waits: the calls after the wait go to
// the new driver over a new connection, not into the closed one.
TEST_F(PtzctlTest, TheCallsAfterAWaitReachADriverThatRestartedDuringIt) {
  StartDriver();
  Process run(CommandLine({"-p", "1", "-w", "3", "-p", "0", "-l", "1"}));
  AwaitDriver(1, 0);
  const std::string first_peer = driver_.calls().front().peer;
  driver_.Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  StartDriver();
  const ProcessResult result = run.Wait();
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_THAT(Received(), ElementsAre(kPanPosi, kPanStop, kLightOn));
  EXPECT_NE(driver_.calls()[1].peer, first_peer) << "not a new connection";
}

// A driver gone for good: the first call after the wait waits a moment for
// it, then each call fails with code 14, once.
TEST_F(PtzctlTest, TheCallsAfterAWaitFailOnceWhenTheDriverHasGone) {
  StartDriver();
  Process run(CommandLine({"-p", "1", "-w", "1", "-p", "0", "-l", "1"}));
  AwaitDriver(1, 0);
  driver_.Stop();
  const ProcessResult result = run.Wait();
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_THAT(result.out, MatchesRegex("(14: failed to connect to all "
                                       "addresses[^\n]*\n){2}"));
  EXPECT_EQ(driver_.calls().size(), 1U);
}

// -W waits for a driver that is not listening yet.
TEST_F(PtzctlTest, WaitsForADriverThatStartsLater) {
  Process run(CommandLine({"-W", "60", "-p", "1", "-w", "0.1", "-p", "0"}));
  // A moment for the first connection attempts to fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(driver_.calls().empty());
  StartDriver();
  const ProcessResult result = run.Wait();
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_THAT(Received(), ElementsAre(kPanPosi, kPanStop));
}

TEST_F(PtzctlTest, AWaitForTheDriverEndsWithOneLineOrByASignal) {
  const Clock::time_point started = Clock::now();
  const ProcessResult alone = Ptzctl({"-W", "1"});
  EXPECT_GE(Clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(alone.exit_status, 2);
  EXPECT_EQ(alone.out,
            "14: no driver service answered at localhost:48057 within 1 s\n");
  EXPECT_EQ(alone.err, "");

  Process interrupted(CommandLine({"-W", "60", "-p", "1"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  interrupted.Signal(SIGINT);
  const ProcessResult result = interrupted.Wait();
  EXPECT_EQ(result.end_signal, SIGINT);
  EXPECT_EQ(result.out + result.err, "");

  StartDriver();
  const ProcessResult found = Ptzctl({"-W", "60"});
  EXPECT_EQ(found.exit_status, 0);
  EXPECT_EQ(found.out + found.err, "");
  EXPECT_TRUE(driver_.calls().empty()) << "a wait sends no request";
}

// -W 0 does not wait: a driver that takes the connection now is found, one
// that does not is one failure line.
TEST_F(PtzctlTest, AZeroWaitForTheDriverTriesOnce) {
  const ProcessResult alone = Ptzctl({"-W", "0", "-l", "1"});
  EXPECT_EQ(alone.exit_status, 2);
  EXPECT_THAT(alone.out,
              MatchesRegex("14: no driver service answered at "
                           "localhost:48057 within 0 s\n14: [^\n]*\n"));
  StartDriver();
  const ProcessResult found = Ptzctl({"-W", "0", "-l", "1"});
  EXPECT_EQ(found.exit_status, 0);
  EXPECT_EQ(found.out + found.err, "");
  EXPECT_THAT(Received(), ElementsAre(kLightOn));
}

// A typo anywhere in a timed line sends nothing: no move without its stop.
// Without -w or -W, the options before the typo are carried out as always.
TEST_F(PtzctlTest, ATimedLineWithATypoSendsNothing) {
  StartDriver();
  for (const auto& [words, diagnostic] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-p", "1", "-w", "0.3", "-P", "0"}, "invalid option -- 'P'"},
           {{"-p", "1", "-w", "2s", "-p", "0"}, "invalid wait time '2s'"},
           {{"-p", "1", "-w", "0.2", "-p"},
            "option requires an argument -- 'p'"},
           {{"-p", "1", "-w", "0.2", "--stop"}, "unrecognized option '--stop'"},
       }) {
    const ProcessResult run = Ptzctl(words);
    EXPECT_EQ(run.exit_status, 1) << diagnostic;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, RejectionText(diagnostic));
  }
  EXPECT_TRUE(driver_.calls().empty());
  const ProcessResult untimed = Ptzctl({"-p", "1", "-X"});
  EXPECT_EQ(untimed.exit_status, 1);
  EXPECT_EQ(untimed.err, RejectionText("invalid option -- 'X'"));
  EXPECT_THAT(Received(), ElementsAre(kPanPosi));
}

// A person who mistyped is pointed to the help; a script, whose standard
// error is not a terminal, sees the usage line as it always was.
TEST_F(PtzctlTest, OnATerminalAMistakePointsToTheHelp) {
  testing_support::PtyProcess person({PtzctlPath(), "-X"}, 80);
  const ProcessResult result = person.Wait();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.out, HasSubstr("Usage: "));
  EXPECT_THAT(result.out, HasSubstr("\r\nTry '" + PtzctlPath() +
                                    " --help' for more information.\r\n"));
  const ProcessResult script = Ptzctl({"-X"});
  EXPECT_EQ(script.err, RejectionText("invalid option -- 'X'"));
}

// A signal during a wait or during a call that the driver holds: the call is
// cancelled, no later option runs, and the axes left moving are stopped.
struct InterruptionCase {
  const char* name;
  int signal_number;
  bool during_call;  // else during the wait
};

void PrintTo(const InterruptionCase& c, std::ostream* os) { *os << c.name; }

class InterruptedPtzctlTest
    : public PtzctlTest,
      public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(InterruptedPtzctlTest, StopsTheAxesLeftMovingAndEndsByTheSignal) {
  const bool during_call = GetParam().during_call;
  Faults faults;
  if (during_call)
    faults.method_delay[Method::kLight] = std::chrono::seconds(30);
  StartDriver(std::move(faults));
  Process run(CommandLine({"-z", "1", "-p", "-1", "-p", "0", "-t", "1", "-l",
                           during_call ? "1" : "0", "-w",
                           during_call ? "0" : "30", "-r"}));
  // Four moves answered, then the light request is held, or answered and
  // the wait begun (or about to: the reply may still be on its way, and the
  // signal then cancels the light call instead).
  AwaitDriver(during_call ? 4 : 5, during_call ? 1 : 0);
  run.Signal(GetParam().signal_number);
  const ProcessResult result = run.Wait();

  EXPECT_EQ(result.end_signal, GetParam().signal_number);
  EXPECT_EQ(result.err, "");
  // The held call's failure line.
  EXPECT_THAT(result.out,
              MatchesRegex(during_call ? "1: [^\n]*\n" : "(1: [^\n]*\n)?"));
  driver_.Stop();
  // The cancelled light call is logged when the driver notices, which may
  // be after the stops.
  std::vector<std::pair<Method, std::string>> moves = Received();
  const auto lights = std::remove_if(moves.begin(), moves.end(), [](auto& m) {
    return m.first == Method::kLight;
  });
  EXPECT_EQ(moves.end() - lights, 1) << "one light request";
  moves.erase(lights, moves.end());
  EXPECT_THAT(moves, ElementsAre(kZoomPosi, kPanNega, kPanStop, kTiltPosi,
                                 // The stops: pan was stopped already.
                                 kTiltStop, kZoomStop));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedPtzctlTest,
    ::testing::Values(InterruptionCase{"SigintInAWait", SIGINT, false},
                      InterruptionCase{"SigtermInAWait", SIGTERM, false},
                      InterruptionCase{"SighupInAWait", SIGHUP, false},
                      InterruptionCase{"SigintInACall", SIGINT, true},
                      InterruptionCase{"SigtermInACall", SIGTERM, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Two signals back to back are one interruption, as coreutils timeout (the
// child, then its group) or a closed terminal (the shell and the kernel)
// deliver it: every stop still goes out, and the run ends by the first.
struct SignalPair {
  const char* name;
  int first;
  int second;
};

void PrintTo(const SignalPair& c, std::ostream* os) { *os << c.name; }

class DuplicateSignalsTest : public PtzctlTest,
                             public ::testing::WithParamInterface<SignalPair> {
};

TEST_P(DuplicateSignalsTest, AreOneInterruption) {
  // The second signal goes once the first has visibly been taken (two
  // pending together are taken lowest number first): when the stops have
  // begun, while the driver holds the second one. It must arrive within a
  // second of the first to be the same interruption, which a slow enough
  // machine may not manage: such a round tells nothing, and is run again.
  Faults faults;
  faults.method_delay[Method::kTilt] = std::chrono::milliseconds(500);
  StartDriver(std::move(faults));
  for (int round = 1; round <= 5; ++round) {
    // A stop that an earlier round abandoned is answered first.
    ASSERT_TRUE(testing_support::Eventually(
        [&] { return driver_.calls_in_flight() == 0; }));
    const size_t before = driver_.calls().size();
    Process run(
        CommandLine({"-p", "1", "-t", "-1", "-w", "30", "-p", "0", "-t", "0"}));
    AwaitDriver(before + 2, 0);
    const Clock::time_point first = Clock::now();
    run.Signal(GetParam().first);
    AwaitDriver(before + 3, 1);  // pan stopped, the stop for tilt held
    const bool in_time = Clock::now() - first < std::chrono::milliseconds(800);
    run.Signal(GetParam().second);
    const ProcessResult result = run.Wait();
    if (!in_time) continue;
    EXPECT_EQ(result.end_signal, GetParam().first);
    EXPECT_EQ(result.err, "");
    // The tilt move is cancelled if its reply was still on its way.
    EXPECT_THAT(result.out, MatchesRegex("(1: [^\n]*\n)?"));
    EXPECT_EQ(driver_.calls().back().client_gone, "")
        << "the run gave up the stop for tilt";
    std::vector<std::pair<Method, std::string>> received = Received();
    received.erase(received.begin(),
                   received.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_THAT(received,
                ElementsAre(kPanPosi, kTiltNega, kPanStop, kTiltStop));
    return;
  }
  GTEST_SKIP() << "this machine never took a signal within 0.8 s";
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, DuplicateSignalsTest,
    ::testing::Values(SignalPair{"TermTerm", SIGTERM, SIGTERM},
                      SignalPair{"IntTerm", SIGINT, SIGTERM},
                      SignalPair{"HupInt", SIGHUP, SIGINT},
                      SignalPair{"TermHup", SIGTERM, SIGHUP}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Only a signal a second or more after the first gives up the stops.
TEST_F(PtzctlTest, ALaterSignalAbandonsTheStops) {
  Faults faults;
  faults.method_delay[Method::kPan] = std::chrono::seconds(30);
  StartDriver(std::move(faults));
  Process run(CommandLine({"-z", "1", "-p", "1", "-t", "1"}));
  AwaitDriver(1, 1);  // zoom answered, pan held
  const Clock::time_point first = Clock::now();
  run.Signal(SIGINT);
  AwaitDriver(2, 1);  // pan cancelled, the stop for pan held
  std::this_thread::sleep_until(first + std::chrono::milliseconds(1100));
  run.Signal(SIGTERM);
  const ProcessResult result = run.Wait();
  EXPECT_EQ(result.end_signal, SIGINT);
  // Both pan calls cancelled: the stop did not run into its time limit.
  EXPECT_THAT(result.out, MatchesRegex("1: [^\n]*\n1: [^\n]*\n"));
  driver_.Stop();
  // No tilt at all, and no stop for zoom after the later signal.
  EXPECT_THAT(Received(), ElementsAre(kZoomPosi, kPanPosi, kPanStop));
}

// A stop counts only once the driver has confirmed it; each stop after an
// interruption is bounded by 3 seconds, however long the driver holds it.
TEST_F(PtzctlTest, ACancelledStopIsSentAgainWithinItsBound) {
  Faults faults;
  faults.method_delay[Method::kPan] = std::chrono::seconds(30);
  StartDriver(std::move(faults));
  Process run(CommandLine({"-z", "1", "-p", "0"}));
  AwaitDriver(1, 1);  // zoom answered, the stop for pan held
  const Clock::time_point signalled = Clock::now();
  run.Signal(SIGINT);
  const ProcessResult result = run.Wait();
  EXPECT_GE(Clock::now() - signalled, std::chrono::seconds(3));
  EXPECT_EQ(result.end_signal, SIGINT);
  EXPECT_THAT(result.out, MatchesRegex("1: [^\n]*\n4: Deadline Exceeded\n"));
  driver_.Stop();
  const auto received = Received();
  EXPECT_EQ(
      std::count(received.begin(), received.end(),
                 std::pair<Method, std::string>(Method::kPan, "\x08\x01")),
      2);
  EXPECT_EQ(
      std::count(received.begin(), received.end(),
                 std::pair<Method, std::string>(Method::kZoom, "\x08\x01")),
      1);
}

// Ctrl-Z (SIGTSTP) suspends no run while an axis may be moving: a
// suspended run could send no stop, neither when its hold runs out nor when
// a signal comes. The hold runs out on time, and the run ends as it would.
TEST_F(PtzctlTest, ASuspensionIsRefusedWhileAnAxisMayBeMoving) {
  StartDriver();
  Process run(CommandLine({"--hold", "1", "-p", "1"}));
  AwaitDriver(1, 0);
  run.Signal(SIGTSTP);
  const std::optional<ProcessResult> result =
      run.WaitFor(std::chrono::seconds(60));
  ASSERT_TRUE(result) << "the run was suspended";
  EXPECT_EQ(result->exit_status, 0);
  EXPECT_EQ(result->err, "") << "a remark for a terminal only";
  EXPECT_THAT(Received(), ElementsAre(kPanPosi, kPanStop));
  const std::vector<CallRecord> calls = driver_.calls();
  EXPECT_GE(calls[1].time - calls[0].time, std::chrono::seconds(1))
      << "the hold lasted";
}

TEST_F(PtzctlTest, ASignalIgnoredAtStartStaysIgnored) {
  StartDriver();
  std::vector<std::string> words = {"/bin/sh", "-c", "trap '' INT; exec \"$@\"",
                                    "sh"};
  for (std::string& word : CommandLine({"-p", "1", "-w", "30", "-p", "0"})) {
    words.push_back(std::move(word));
  }
  Process run(words);
  AwaitDriver(1, 0);
  run.Signal(SIGINT);
  run.Signal(SIGTERM);
  const ProcessResult result = run.Wait();
  EXPECT_EQ(result.end_signal, SIGTERM) << "SIGINT was taken";
  EXPECT_THAT(Received(), ElementsAre(kPanPosi, kPanStop));
}

// A reader that stays but stops reading holds neither the stops nor the end.
TEST_F(PtzctlTest, AStalledReaderDoesNotHoldTheStops) {
  Faults faults;
  faults.status[Method::kTilt] =
      grpc::Status(grpc::StatusCode::UNAVAILABLE, "driver busy");
  StartDriver(std::move(faults));
  Process run(CommandLine({"-p", "1", "-t", "1", "-w", "30", "-p", "0"}),
              Output::kStalled);
  AwaitDriver(2, 0);
  run.Signal(SIGTERM);
  const std::optional<ProcessResult> result =
      run.WaitFor(std::chrono::seconds(60));
  ASSERT_TRUE(result) << "still running a minute after SIGTERM";
  EXPECT_EQ(result->end_signal, SIGTERM);
  EXPECT_THAT(Received(),
              ElementsAre(kPanPosi, kTiltPosi, kPanStop, kTiltStop));
}

// What /proc shows of process `pid`: the file `name` ("comm", "stat").
std::string ProcFile(pid_t pid, const std::string& name) {
  return testing_support::ReadFile("/proc/" + std::to_string(pid) + "/" + name);
}

// The processes that `parent` started and that have not ended.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::istringstream children(
      ProcFile(parent, "task/" + std::to_string(parent) + "/children"));
  return std::vector<pid_t>(std::istream_iterator<pid_t>(children), {});
}

// The guardian of the run `run`: the one process it started.
pid_t GuardianOf(pid_t run) {
  std::vector<pid_t> children;
  EXPECT_TRUE(testing_support::Eventually([&] {
    children = ChildrenOf(run);
    return !children.empty();
  }));
  EXPECT_EQ(children.size(), 1U);
  return children.empty() ? 0 : children.front();
}

// The process group of `pid`, from the fifth field of its stat line (after
// the name in parentheses).
pid_t ProcessGroupOf(pid_t pid) {
  const std::string stat = ProcFile(pid, "stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state;
  pid_t parent = 0;
  pid_t group = 0;
  fields >> state >> parent >> group;
  return group;
}

// What each descriptor of `pid` refers to.
std::map<int, std::string> DescriptorsOf(pid_t pid) {
  std::map<int, std::string> descriptors;
  const std::string directory = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 1024; ++fd) {
    char target[256] = {};
    const ssize_t length = readlink((directory + std::to_string(fd)).c_str(),
                                    target, sizeof target - 1);
    if (length > 0) descriptors[fd] = std::string(target, length);
  }
  return descriptors;
}

// The guardian keeps to itself: a group of its own (a terminal's or
// timeout's signals to the run's group miss it), a name of its own (pkill
// ptzctl misses it), and of the run's descriptors standard error alone.
TEST_F(PtzctlTest, TheGuardianKeepsToItself) {
  StartDriver();
  Process run(CommandLine({"-p", "1", "-w", "30", "-p", "0"}));
  AwaitDriver(1, 0);
  const pid_t guardian = GuardianOf(run.pid());
  // The guardian takes its name, then its descriptors, when it first runs,
  // which on a loaded machine may be after the run's first call.
  ASSERT_TRUE(testing_support::Eventually([guardian] {
    if (ProcFile(guardian, "comm") != "ptz-guardian\n") return false;
#ifndef PTZCTL_EMULATED
    std::map<int, std::string> has = DescriptorsOf(guardian);
    return has.size() == 5 && has[0] == "/dev/null" && has[1] == "/dev/null";
#else
    return true;
#endif
  }));
  EXPECT_EQ(ProcessGroupOf(guardian), guardian);
  EXPECT_NE(ProcessGroupOf(run.pid()), guardian);
#ifndef PTZCTL_EMULATED  // the emulator's command line and descriptors
  const std::string command_line = ProcFile(guardian, "cmdline");
  EXPECT_EQ(command_line.substr(0, 13), std::string("ptz-guardian\0", 13));
  EXPECT_EQ(command_line.find("ptzctl"), std::string::npos);
  const std::map<int, std::string> run_has = DescriptorsOf(run.pid());
  std::map<int, std::string> has = DescriptorsOf(guardian);
  EXPECT_EQ(has[0], "/dev/null");
  EXPECT_EQ(has[1], "/dev/null");
  EXPECT_EQ(has[2], run_has.at(2));
  EXPECT_NE(run_has.at(1), "/dev/null");
  // The pipe from the run, and the file of the guardians' duties.
  has.erase(0), has.erase(1), has.erase(2);
  ASSERT_EQ(has.size(), 2U);
  EXPECT_THAT(has.begin()->second + " " + has.rbegin()->second,
              MatchesRegex(".*/stops[.0-9]* pipe:.*|pipe:.* .*/stops[.0-9]*"));
#endif
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait().end_signal, SIGTERM);
}

// A run whose moves are its last word for their axes has nothing to guard:
// it forks no guardian, and one killed in the middle leaves the unit as far
// as it got. A run that will stop what it moved has one from its start.
TEST_F(PtzctlTest, OnlyARunThatPlansAStopHasAGuardian) {
  Faults faults;
  faults.method_delay[Method::kReset] = std::chrono::seconds(30);
  StartDriver(faults);
  Process last_words(CommandLine({"-p", "1", "-t", "-1", "-r"}));
  AwaitDriver(2, 1);  // the pan and the tilt answered, the reset held
  EXPECT_THAT(ChildrenOf(last_words.pid()), IsEmpty());
  last_words.Signal(SIGKILL);
  // A guardian would report, on the standard error it shares.
  EXPECT_EQ(last_words.Wait().err, "");
  AwaitDriver(3, 0);  // the reset ends with its connection

  Process planned(CommandLine({"-p", "1", "-r", "-p", "0"}));
  AwaitDriver(4, 1);
  EXPECT_THAT(ChildrenOf(planned.pid()), SizeIs(1));
  planned.Signal(SIGKILL);
  EXPECT_THAT(planned.Wait().err,
              MatchesRegex("ptzctl: process [0-9]+ was killed before its run "
                           "was over; pan stopped\n"));
}

// SIGKILL, or the OOM killer: the guardian sends the stops the run owed,
// all of them and nothing else. A signal that the run does not take, such
// as SIGQUIT, is named.
struct KilledRunCase {
  const char* name;
  std::vector<std::string> words;  // before a long wait
  size_t calls;                    // the calls they make
  std::string stopped;
  std::vector<Method> stops;
  int signal = SIGKILL;
  const char* ended = "was killed";
};

void PrintTo(const KilledRunCase& c, std::ostream* os) { *os << c.name; }

class KilledRunTest : public PtzctlTest,
                      public ::testing::WithParamInterface<KilledRunCase> {};

TEST_P(KilledRunTest, IsStoppedByItsGuardian) {
  StartDriver();
  std::vector<std::string> words = GetParam().words;
  words.insert(words.end(), {"-w", "30", "-p", "0", "-t", "0", "-z", "0"});
  Process run(CommandLine(words));
  AwaitDriver(GetParam().calls, 0);
  run.Signal(GetParam().signal);
  const ProcessResult result = run.Wait();
  EXPECT_EQ(result.end_signal, GetParam().signal);
#ifdef PTZCTL_EMULATED
  // The emulator reports a signal that dumps core before the guardian's line.
  const std::string emulator_note = "(qemu: [^\n]*\n)?";
#else
  const std::string emulator_note;
#endif
  EXPECT_THAT(result.err,
              MatchesRegex(emulator_note + "ptzctl: process [0-9]+ " +
                           GetParam().ended + " before its run was over; " +
                           GetParam().stopped + "\n"));
  std::vector<std::pair<Method, std::string>> stops = Received();
  stops.erase(stops.begin(),
              stops.begin() + static_cast<std::ptrdiff_t>(GetParam().calls));
  std::vector<std::pair<Method, std::string>> expected;
  for (const Method method : GetParam().stops) {
    expected.emplace_back(method, "\x08\x01");
  }
  EXPECT_THAT(stops, ::testing::UnorderedElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Axes, KilledRunTest,
    ::testing::Values(
        KilledRunCase{"PanAndTilt",
                      {"-p", "1", "-t", "-1"},
                      2,
                      "pan stopped, tilt stopped",
                      {Method::kPan, Method::kTilt}},
        KilledRunCase{
            "TiltAlone", {"-t", "1"}, 1, "tilt stopped", {Method::kTilt}},
        KilledRunCase{"ZoomAfterAStoppedPan",
                      {"-p", "1", "-p", "0", "-z", "1"},
                      3,
                      "zoom stopped",
                      {Method::kZoom}},
        KilledRunCase{"PanAndZoomAmongOtherCalls",
                      {"-z", "-1", "-l", "1", "-p", "1", "-r"},
                      4,
                      "pan stopped, zoom stopped",
                      {Method::kPan, Method::kZoom}},
        KilledRunCase{"ByAQuitSignal",
                      {"-t", "1"},
                      1,
                      "tilt stopped",
                      {Method::kTilt},
                      SIGQUIT,
                      "ended by SIGQUIT"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The stops that a killed run's guardian owes reach the driver before the
// next run's first request: an old stop must not cancel a new move.
TEST_F(PtzctlTest, TheNextRunWaitsForTheStopsOfAKilledRun) {
  Faults faults;
  faults.method_delay[Method::kPan] = std::chrono::seconds(2);
  StartDriver(std::move(faults));
  // Standard error to /dev/null: the guardian's report is not waited for.
  Process killed({"/bin/sh", "-c", "exec \"$0\" -p 1 -w 30 -p 0 2>/dev/null",
                  PtzctlPath()});
  AwaitDriver(0, 1);  // the move in flight
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Wait().end_signal, SIGKILL);
  const ProcessResult next = Ptzctl({"-v", "-p", "-1"});
  EXPECT_EQ(next.exit_status, 0) << next.out;
  // Started within the guardian's two seconds, it says why it waited.
  EXPECT_THAT(next.err,
              MatchesRegex("ptzctl: waited [0-9]+\\.[0-9]{3} s before the "
                           "first request for the stops of a killed run\n"
                           "ptzctl: zmcPan nega -> .*\n"));
  driver_.Stop();
  const std::vector<CallRecord> calls = driver_.calls();
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[1].request, "\x08\x01");
  EXPECT_EQ(calls[2].request, "") << "the next run's move is the last word";
  // The next run's request came after the stop was answered, and was held
  // for its own second.
  EXPECT_GE(calls[2].time - calls[1].time, std::chrono::seconds(1));
}

// Each of the guardian's stops is bounded like the stops after an
// interruption: a driver that holds one does not hold the guardian.
TEST_F(PtzctlTest, TheGuardiansStopsAreBoundedBy3Seconds) {
  StartDriver();
  Process run(CommandLine({"-p", "1", "-w", "30", "-p", "0"}));
  AwaitDriver(1, 0);
  driver_.Stop();
  Faults faults;
  faults.method_delay[Method::kPan] = std::chrono::seconds(6);
  StartDriver(std::move(faults));
  const Clock::time_point killed = Clock::now();
  run.Signal(SIGKILL);
  const ProcessResult result = run.Wait();  // and the guardian's report
  EXPECT_GE(Clock::now() - killed, std::chrono::seconds(3));
  // Answered after 6 seconds, the stop would have succeeded.
  EXPECT_THAT(result.err, MatchesRegex("ptzctl: process [0-9]+ was killed "
                                       "before its run was over; pan not "
                                       "stopped \\(4: Deadline Exceeded\\)\n"));
}

// pkill ptzctl, killall -9 ptzctl: the guardian is not among them. (For its
// first moments, a guardian that shares the run's memory shows the run's
// command line; it has a process of its own soon after.)
TEST_F(PtzctlTest, KillingEveryPtzctlByNameLeavesNothingMoving) {
#ifdef PTZCTL_EMULATED
  GTEST_SKIP() << "the emulator's command line names the program";
#endif
  StartDriver();
  Process run(CommandLine({"-p", "1", "-t", "-1", "-w", "30", "-p", "0"}));
  AwaitDriver(2, 0);
  const pid_t guardian = GuardianOf(run.pid());
  ASSERT_TRUE(testing_support::Eventually([guardian] {
    return ProcFile(guardian, "cmdline").find("ptzctl") == std::string::npos;
  }));
  std::vector<pid_t> processes = ChildrenOf(run.pid());
  processes.push_back(run.pid());
  for (const pid_t pid : processes) {
    if ((ProcFile(pid, "comm") + ProcFile(pid, "cmdline")).find("ptzctl") !=
        std::string::npos) {
      kill(pid, SIGKILL);
    }
  }
  const ProcessResult result = run.Wait();
  EXPECT_EQ(result.end_signal, SIGKILL);
  EXPECT_THAT(result.err, HasSubstr("pan stopped, tilt stopped\n"));
}

// The processes that this test process started and that are not reaped,
// from every one of its threads.
std::vector<pid_t> OwnChildren() {
  std::vector<pid_t> children;
  DIR* tasks = opendir("/proc/self/task");
  while (const dirent* task = tasks != nullptr ? readdir(tasks) : nullptr) {
    if (task->d_name[0] == '.') continue;
    std::ifstream file(std::string("/proc/self/task/") + task->d_name +
                       "/children");
    children.insert(children.end(), std::istream_iterator<pid_t>(file), {});
  }
  if (tasks != nullptr) closedir(tasks);
  return children;
}

// A run that ends reaps its guardian, so that no PID 1 has to: under one
// that reaps only its own children (here this test, which takes the orphans
// of its children), a guardian left behind would stay a zombie.
TEST_F(PtzctlTest, ARunThatEndsLeavesNoGuardianBehind) {
#ifdef PTZCTL_EMULATED
  GTEST_SKIP() << "the emulator cannot make this test a subreaper";
#endif
  StartDriver();
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const auto& [words, signal_number] :
       std::vector<std::pair<std::vector<std::string>, int>>{
           {{"-p", "1", "-w", "0.1", "-p", "0"}, 0},
           {{"-p", "1", "-w", "30", "-p", "0"}, SIGTERM},
           {{"-w", "30", "-x"}, 0},  // a rejected line
           {{"-h"}, 0},
       }) {
    const size_t calls = driver_.calls().size();
    Process run(CommandLine(words));
    if (signal_number != 0) {
      AwaitDriver(calls + 1, 0);
      run.Signal(signal_number);
    }
    // The kernel hands a process's orphans over before it reports its end.
    run.Wait();
    EXPECT_THAT(OwnChildren(), ::testing::IsEmpty()) << words.front();
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Without room for threads gRPC could end no call at its deadline: the run
// makes none, says why in one line and ends at once.
TEST_F(PtzctlTest, WithoutThreadsNoCallIsMade) {
#if defined(PTZCTL_EMULATED) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the emulator or the sanitizer needs far more address "
                  "space than ptzctl";
#endif
  StartDriver();
  // 34 MB of address space: the program (the dynamic build needs 30), and
  // not the stacks of its threads (8 MB each).
  const ProcessResult run = RunProcess(
      {"/bin/sh", "-c",
       "ulimit -s 8192 && ulimit -v 34000 && exec \"$0\" -p 1 -w 0.1 -p 0",
       PtzctlPath()});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, MatchesRegex("ptzctl: cannot start a thread: [^\n]+; "
                                    "no call was made\n"));
  EXPECT_TRUE(driver_.calls().empty());
}

// gRPC aborts on a fatal error after logging why, which reaches standard
// error even with gRPC's log off.
TEST_F(PtzctlTest, AFatalErrorInGrpcIsToldBeforeTheEnd) {
  StartDriver();
  const ProcessResult run =
      RunProcess({"/usr/bin/env", "GRPC_POLL_STRATEGY=bogus\x1b[2J",
                  PtzctlPath(), "-p", "1"});
  EXPECT_EQ(run.end_signal, SIGABRT);
#ifdef PTZCTL_EMULATED
  // The emulator reports the abort after the program's own line.
  const std::string emulator_note = "(qemu: [^\n]*\n)?";
#else
  const std::string emulator_note;
#endif
  EXPECT_THAT(run.err,
              MatchesRegex("ptzctl: gRPC's last error: No event "
                           "engine could be initialized from "
                           "bogus\\\\x1b\\[2J \\([a-z_]+\\.cc:[0-9]+\\)\n" +
                           emulator_note));
  EXPECT_TRUE(driver_.calls().empty());
}

// Drivers that answer as no gRPC server does, through HTTP/2 directly.
class H2PtzctlTest : public ::testing::Test {
 protected:
  void StartDriver(std::map<std::string, testing_support::H2Answer> answers) {
    std::string error;
    ASSERT_TRUE(driver_.Start(48057, std::move(answers), &error)) << error;
  }

  testing_support::H2Driver driver_;
};

// The method and request bytes of each call, in arrival order.
std::vector<std::pair<std::string, std::string>> Received(
    const H2Driver& driver) {
  std::vector<std::pair<std::string, std::string>> received;
  for (const auto& call : driver.calls()) {
    received.emplace_back(call.method, call.request);
  }
  return received;
}

// gRPC aborts the process on such a reply: the guardian of a run that
// would have stopped its moves stops them, and says how the run ended.
TEST_F(H2PtzctlTest, AReplyWithoutStatusLeavesNothingMoving) {
  testing_support::H2Answer trailers_without_status;
  trailers_without_status.trailers = {{"grpc-message", "no status"}};
  testing_support::H2Answer only_headers;
  only_headers.trailers_only = true;
  for (const auto& answer : {trailers_without_status, only_headers}) {
    H2Driver driver;
    std::string error;
    ASSERT_TRUE(driver.Start(48057, {{"zmcLight", answer}}, &error)) << error;
    const ProcessResult run =
        RunProcess({PtzctlPath(), "-p", "1", "-t", "-1", "-l", "1", "-r", "-w",
                    "30", "-p", "0", "-t", "0"});
    EXPECT_EQ(run.end_signal, SIGABRT);
    EXPECT_THAT(run.err,
                MatchesRegex(".*\nptzctl: process [0-9]+ ended by SIGABRT "
                             "before its run was over; pan stopped, tilt "
                             "stopped\n"));
    const auto received = Received(driver);
    ASSERT_EQ(received.size(), 5U);
    EXPECT_THAT(
        std::vector(received.begin(), received.begin() + 3),
        ElementsAre(std::pair("zmcPan", "\x08\x02"), std::pair("zmcTilt", ""),
                    std::pair("zmcLight", "\x08\x01")));
    // The guardian's stops go out together.
    EXPECT_THAT(std::vector(received.begin() + 3, received.end()),
                UnorderedElementsAre(std::pair("zmcPan", "\x08\x01"),
                                     std::pair("zmcTilt", "\x08\x01")));
  }
}

// When the stops' replies crash the guardian too, every stop has already
// reached the driver.
TEST_F(H2PtzctlTest, StopsWhoseRepliesCrashTheGuardianAllArrive) {
  testing_support::H2Answer no_status;
  no_status.trailers = {{"grpc-message", "no status"}};
  const std::string stop = "\x08\x01";
  H2Driver driver;
  std::string error;
  ASSERT_TRUE(driver.Start(48057,
                           {{"zmcLight", no_status},
                            {"zmcPan:" + stop, no_status},
                            {"zmcTilt:" + stop, no_status},
                            {"zmcZoom:" + stop, no_status}},
                           &error))
      << error;
  const ProcessResult run =
      RunProcess({PtzctlPath(), "-p", "1", "-t", "-1", "-z", "1", "-l", "1",
                  "-w", "30", "-p", "0", "-t", "0", "-z", "0"});
  EXPECT_EQ(run.end_signal, SIGABRT);
  // The guardian ends after the run: its stops arrive in the meantime.
  std::vector<std::pair<std::string, std::string>> received;
  EXPECT_TRUE(testing_support::Eventually([&] {
    received = Received(driver);
    return received.size() >= 7;
  }));
  ASSERT_GE(received.size(), 4U);
  EXPECT_THAT(
      std::vector(received.begin(), received.begin() + 4),
      ElementsAre(std::pair("zmcPan", "\x08\x02"), std::pair("zmcTilt", ""),
                  std::pair("zmcZoom", "\x08\x02"),
                  std::pair("zmcLight", "\x08\x01")));
  EXPECT_THAT(std::vector(received.begin() + 4, received.end()),
              UnorderedElementsAre(std::pair("zmcPan", stop),
                                   std::pair("zmcTilt", stop),
                                   std::pair("zmcZoom", stop)));
}

// A driver that answers no call with a gRPC status: the run that moved
// pan, tilt and zoom (with another driver) is killed, and its guardian's
// three stops reach this one although the first reply crashes the
// guardian.
TEST_F(H2PtzctlTest, EveryStopReachesADriverThatAnswersNoCallWithAStatus) {
  testing_support::RecordingDriver moves;
  std::string error;
  ASSERT_TRUE(moves.Start("127.0.0.1:48057", {}, &error)) << error;
  Process run({PtzctlPath(), "-p", "1", "-t", "-1", "-z", "1", "-w", "30", "-p",
               "0", "-t", "0", "-z", "0"});
  ASSERT_TRUE(
      testing_support::Eventually([&] { return moves.calls().size() == 3; }));
  moves.Stop();
  testing_support::H2Answer no_status;
  no_status.trailers = {{"grpc-message", "no status"}};
  std::map<std::string, testing_support::H2Answer> answers;
  for (const char* method :
       {"zmcPan", "zmcTilt", "zmcZoom", "zmcFocus", "zmcLight", "zmcReset"}) {
    answers[method] = no_status;
  }
  StartDriver(std::move(answers));
  run.Signal(SIGKILL);
  EXPECT_EQ(run.Wait().end_signal, SIGKILL);  // and the guardian's end
  const std::string stop = "\x08\x01";
  EXPECT_THAT(Received(driver_),
              UnorderedElementsAre(std::pair("zmcPan", stop),
                                   std::pair("zmcTilt", stop),
                                   std::pair("zmcZoom", stop)));
}

// Whether `text` holds a control character that a terminal would act on:
// C0 other than the newline, DEL, or C1 (U+0080 to U+009F, or such a byte
// alone).
bool HoldsRawControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1_in_utf8 = byte == 0xc2 && i + 1 < text.size() &&
                            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f || c1_in_utf8) {
      return true;
    }
  }
  return false;
}

TEST_F(H2PtzctlTest, NothingFromTheDriverReachesTheTerminalRaw) {
  testing_support::H2Answer escapes_in_the_message;
  escapes_in_the_message.trailers = {
      {"grpc-status", "13"}, {"grpc-message", "a%1B[2J%0D%C2%9B2J%C2%85 b"}};
  testing_support::H2Answer escapes_in_the_status;
  escapes_in_the_status.trailers = {
      {"grpc-status", "\x1b[2J\x1b[H\rfake: forged line \xc2\x9b"}};
  StartDriver({{"zmcLight", escapes_in_the_message},
               {"zmcReset", escapes_in_the_status}});
  for (const char* verbosity : {"", "GRPC_VERBOSITY=debug"}) {
    std::vector<std::string> command = {"/usr/bin/env", verbosity, PtzctlPath(),
                                        "-l",           "1",       "-r"};
    if (*verbosity == '\0') command.erase(command.begin() + 1);
    const ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.exit_status, 2) << verbosity;
    EXPECT_THAT(run.out, MatchesRegex("13: a\\\\x1b\\[2J\\\\r\\\\xc2\\\\x9b2J"
                                      "\\\\xc2\\\\x85 b\n[0-9]+: [^\n]*\n"))
        << verbosity;
    EXPECT_FALSE(HoldsRawControl(run.out)) << verbosity;
    EXPECT_FALSE(HoldsRawControl(run.err)) << verbosity;
    if (*verbosity == '\0') {
      EXPECT_EQ(run.err, "") << "gRPC's log is silent unless asked for";
    } else {
      EXPECT_THAT(run.err, HasSubstr("\\x1b[2J")) << "gRPC's log, escaped";
    }
  }
}

}  // namespace
