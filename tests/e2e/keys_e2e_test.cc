// --keys as a person uses it: keys typed on a pseudo-terminal, against the
// simulated driver service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver_service.h"
#include "process.h"
#include "pty_process.h"
#include "ptzctl_fixture.h"

namespace {

using ptzsim::CallRecord;
using ptzsim::Faults;
using ptzsim::Method;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::Eventually;
using testing_support::kLightOn;
using testing_support::kPanPosi;
using testing_support::kPanStop;
using testing_support::kReset;
using testing_support::kTiltPosi;
using testing_support::kTiltStop;
using testing_support::kZoomStop;
using testing_support::ProcessResult;
using testing_support::PtyProcess;
using testing_support::PtzctlPath;
using testing_support::PtzctlTest;
using testing_support::SameModes;

constexpr char kRight[] = "\x1b[C";
constexpr char kUp[] = "\x1b[A";

class KeysTest : public PtzctlTest {
 protected:
  static PtyProcess Keys(std::vector<std::string> words = {}) {
    words.insert(words.begin(), "--keys");
    return PtyProcess(CommandLine(std::move(words)), 100);
  }

  // Against a driver whose light fails with `message`: l, then q.
  ProcessResult LightFailsThenQuit(PtyProcess keys,
                                   const std::string& message) {
    Faults faults;
    faults.status[Method::kLight] =
        grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, message);
    StartDriver(std::move(faults));
    AwaitStatusLine(keys);
    EXPECT_TRUE(keys.Type("l"));
    AwaitDriver(1, 0);
    EXPECT_TRUE(keys.Type("q"));
    return keys.Wait();
  }

  // Waits until the program has taken the terminal: the status line is
  // drawn once the keys are read.
  static void AwaitStatusLine(const PtyProcess& keys) {
    ASSERT_TRUE(Eventually([&] {
      return keys.Screen().find("pan ") != std::string::npos;
    })) << keys.Screen();
  }
};

TEST_F(KeysTest, AHeldKeyMovesAndItsReleaseStops) {
  StartDriver();
  PtyProcess keys = Keys();
  AwaitStatusLine(keys);
  // The terminal repeats a held key every 50 ms.
  const auto first_key = std::chrono::system_clock::now();
  auto last_key = first_key;
  while (last_key - first_key < milliseconds(600)) {
    ASSERT_TRUE(keys.Type(kRight));
    last_key = std::chrono::system_clock::now();
    std::this_thread::sleep_for(milliseconds(50));
  }
  AwaitDriver(2, 0);  // the move and, after the release, its one stop
  ASSERT_TRUE(keys.Type("q"));
  const ProcessResult result = keys.Wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(Received(), ElementsAre(kPanPosi, kPanStop));
  const std::vector<CallRecord> calls = driver_.calls();
  EXPECT_GE(calls[0].time, first_key);
  EXPECT_GE(calls[1].time - last_key, milliseconds(100))
      << "the stop came while the key repeated";
  EXPECT_THAT(result.out, HasSubstr("zmcPan stop -> state true"));
  EXPECT_TRUE(SameModes(keys.Modes(), keys.modes_at_start()));
}

TEST_F(KeysTest, SpaceStopsEveryAxisAndKeysCallTheLightAndTheReset) {
  StartDriver();
  PtyProcess keys = Keys({"--hold", "30"});
  AwaitStatusLine(keys);
  ASSERT_TRUE(keys.Type(kUp));
  AwaitDriver(1, 0);
  ASSERT_TRUE(keys.Type(" "));
  AwaitDriver(4, 0);
  ASSERT_TRUE(keys.Type("l"));
  AwaitDriver(5, 0);
  ASSERT_TRUE(keys.Type("r"));
  AwaitDriver(6, 0);
  ASSERT_TRUE(keys.Type("q"));
  EXPECT_EQ(keys.Wait().exit_status, 0);
  EXPECT_THAT(Received(), ElementsAre(kTiltPosi, kPanStop, kTiltStop, kZoomStop,
                                      kLightOn, kReset));
}

TEST_F(KeysTest, QuitStopsWhatMovesAndGivesTheTerminalBack) {
  StartDriver();
  PtyProcess keys = Keys({"--hold", "30"});
  AwaitStatusLine(keys);
  ASSERT_TRUE(keys.Type(kRight));
  AwaitDriver(1, 0);
  EXPECT_FALSE(SameModes(keys.Modes(), keys.modes_at_start()));
  // Ctrl-Z would stop the run and leave the axis moving with nobody to let
  // go of the key; Ctrl-C still interrupts.
  ASSERT_EQ(keys.Modes().c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_NE(keys.Modes().c_lflag & ISIG, 0U);
  ASSERT_TRUE(keys.Type("\x1a"));  // a key like any other that does nothing
  ASSERT_TRUE(keys.Type("q"));
  const ProcessResult result = keys.Wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(Received(), ElementsAre(kPanPosi, kPanStop));
  EXPECT_TRUE(SameModes(keys.Modes(), keys.modes_at_start()));
  EXPECT_EQ(result.out.back(), '\n')
      << "the shell's prompt on a line of its own";
}

// A signal as a person or a system sends it: by the terminal's Ctrl-C, by
// kill, by a terminal that hangs up.
struct SignalCase {
  int signal_number;
  const char* typed;  // the key that sends it, or nothing for kill

  friend void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << sigabbrev_np(c.signal_number) << (c.typed ? " typed" : " sent");
  }
};

class KeysSignalTest : public KeysTest,
                       public ::testing::WithParamInterface<SignalCase> {};

TEST_P(KeysSignalTest, StopsWhatMovesAndGivesTheTerminalBack) {
  StartDriver();
  PtyProcess keys = Keys({"--hold", "30"});
  AwaitStatusLine(keys);
  ASSERT_TRUE(keys.Type(kUp));
  AwaitDriver(1, 0);
  if (GetParam().typed != nullptr) {
    ASSERT_TRUE(keys.Type(GetParam().typed));
  } else {
    keys.Signal(GetParam().signal_number);
  }
  const ProcessResult result = keys.Wait();
  EXPECT_EQ(result.end_signal, GetParam().signal_number);
  EXPECT_THAT(Received(), ElementsAre(kTiltPosi, kTiltStop));
  EXPECT_TRUE(SameModes(keys.Modes(), keys.modes_at_start()));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, KeysSignalTest,
    ::testing::Values(SignalCase{SIGTERM, nullptr}, SignalCase{SIGINT, "\x03"},
                      SignalCase{SIGHUP, nullptr}, SignalCase{SIGQUIT, "\x1c"}),
    [](const auto& info) {
      return std::string(sigabbrev_np(info.param.signal_number));
    });

TEST_F(KeysTest, AKilledRunIsStoppedByItsGuardian) {
  StartDriver();
  PtyProcess keys = Keys({"--hold", "30"});
  AwaitStatusLine(keys);
  ASSERT_TRUE(keys.Type(kRight));
  AwaitDriver(1, 0);
  keys.Signal(SIGKILL);
  EXPECT_EQ(keys.Wait().end_signal, SIGKILL);
  AwaitDriver(2, 0);
  EXPECT_THAT(Received(), ElementsAre(kPanPosi, kPanStop));
}

TEST_F(KeysTest, AFailedCallIsShownOnTheStatusLineAndEndsInStatus2) {
  const ProcessResult result = LightFailsThenQuit(Keys(), "lamp\nout");
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_THAT(result.out, HasSubstr("zmcLight on -> code 9"));
  EXPECT_THAT(result.out, HasSubstr("lamp\\nout"));
  // One line, redrawn in place, then the newline at the end and the last
  // failure on a line of its own.
  const size_t end_of_panel = result.out.find('\n');
  ASSERT_NE(end_of_panel, std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\n', end_of_panel + 1), result.out.size() - 1)
      << result.out;
  EXPECT_THAT(result.out.substr(end_of_panel),
              HasSubstr("ptzctl: last failure: zmcLight on -> code 9"));
}

// A terminal that knows no escape sequences gets none: the line is redrawn
// with a carriage return and spaces. A failure that the line had to cut is
// written whole once the run ends.
TEST_F(KeysTest, ADumbTerminalGetsNoEscapesAndTheLastFailureInFull) {
  const std::string message = "lamp out " + std::string(80, 'x') + " end";
  const ProcessResult result = LightFailsThenQuit(
      PtyProcess({"/usr/bin/env", "TERM=dumb", PtzctlPath(), "--keys"}, 60),
      message);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
  EXPECT_THAT(result.out, HasSubstr("ptzctl: last failure: zmcLight on -> "
                                    "code 9 in "));
  // The terminal ends its lines with a carriage return too.
  EXPECT_THAT(result.out, HasSubstr(": " + message + "\r\n"));
}

TEST_F(KeysTest, InTheBackgroundItRefusesRatherThanBeStopped) {
  // timeout(1) runs its command in a process group of its own, which is
  // not the terminal's foreground.
  PtyProcess keys({"/bin/sh", "-c", "timeout 120 " + PtzctlPath() + " --keys"},
                  100);
  const ProcessResult result = keys.Wait();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.out, HasSubstr("ptzctl: --keys needs the terminal's "
                                    "foreground"));
  EXPECT_TRUE(SameModes(keys.Modes(), keys.modes_at_start()));
}

TEST_F(KeysTest, WithoutATerminalItRefuses) {
  const ProcessResult run = Ptzctl({"--keys"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "ptzctl: --keys needs a terminal on standard input and output\n");
}

}  // namespace
