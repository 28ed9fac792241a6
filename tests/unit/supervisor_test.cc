// When ptzsim serves, what it does to its command, and how it ends.
#include "supervisor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace ptzsim {
namespace {

using Clock = Supervisor::Clock;
using std::chrono::milliseconds;

// One event at a time in milliseconds since the start:
//   "INT", "TERM", "HUP"    a signal to ptzsim
//   "exit N", "killed N"    the command ended with status N, or by signal N
//   "not-started N"         the command could not start; a shell gives N
//   "network-failed"        no network of its own could be made
//   "accept-failed"         accepting connections failed for good
//   "tick"                  the time passes, with no call since the start
//   "call"                  the same, and a call was answered just now
//   "busy"                  the same, with a call in flight
//   "owed"                  the same, and a killed run's guardian owes stops
struct Step {
  int at_ms;
  std::string event;
};

struct SupervisorCase {
  const char* name;
  bool with_command;
  std::vector<Step> steps;
  // What each step with actions did: "AT EVENT: ACTIONS".
  std::vector<std::string> actions;
  std::string left_moving;
  bool log_lost;
  // "signal N", or "status N" and the reason line, if any.
  std::string ending;
  // The clients' overlaps, as the summary names them, and whether they
  // fail the run (--strict-overlap).
  std::string overlaps;
  bool strict_overlap = false;
};

void PrintTo(const SupervisorCase& c, std::ostream* out) { *out << c.name; }

constexpr char kOneOverlap[] =
    "1 (pan: a stop from client 2 ended client 1's move)";

int SignalNumber(const std::string& name) {
  if (name == "INT") return SIGINT;
  if (name == "TERM") return SIGTERM;
  if (name == "HUP") return SIGHUP;
  return 0;
}

std::string Describe(const Actions& actions) {
  std::vector<std::string> parts;
  if (actions.stop_accepting) parts.emplace_back("accepting off");
  if (actions.shut_down) parts.emplace_back("shut down");
  if (actions.signal_command != 0) {
    parts.push_back("group " +
                    std::string(sigabbrev_np(actions.signal_command)));
  }
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : ", ") + part;
  return text;
}

class SupervisorTest : public ::testing::TestWithParam<SupervisorCase> {};

TEST_P(SupervisorTest, ServesCommandsAndEnds) {
  const SupervisorCase& c = GetParam();
  const Clock::time_point start{std::chrono::hours(1)};
  Supervisor supervisor(c.with_command, c.strict_overlap);
  Clock::time_point last_activity = start - std::chrono::hours(1);
  std::vector<std::string> done;
  for (const Step& step : c.steps) {
    ASSERT_FALSE(supervisor.over())
        << "nothing after the shut-down: " << step.event;
    const Clock::time_point now = start + milliseconds(step.at_ms);
    std::istringstream words(step.event);
    std::string kind;
    int value = 0;
    words >> kind >> value;
    Actions actions;
    if (SignalNumber(kind) != 0) {
      actions = supervisor.Signal(SignalNumber(kind), now);
    } else if (kind == "exit") {
      actions = supervisor.CommandEnded(value << 8, now);
    } else if (kind == "killed") {
      actions = supervisor.CommandEnded(value, now);
    } else if (kind == "not-started") {
      actions = supervisor.CommandNotStarted(value, now);
    } else if (kind == "network-failed") {
      actions = supervisor.NetworkFailed("cannot make a network of its own");
    } else if (kind == "accept-failed") {
      actions = supervisor.AcceptFailed("Too many links", now);
    } else {
      if (kind == "call") last_activity = now;
      actions = supervisor.Tick(now, last_activity, kind == "busy" ? 1 : 0,
                                kind == "owed");
    }
    const std::string described = Describe(actions);
    if (!described.empty()) {
      done.push_back(std::to_string(step.at_ms) + " " + step.event + ": " +
                     described);
    }
  }
  EXPECT_EQ(done, c.actions);
  ASSERT_TRUE(supervisor.over()) << "the steps end with the shut-down";
  const Ending ending = supervisor.End(c.left_moving, c.overlaps, c.log_lost);
  const std::string ended =
      ending.signal != 0
          ? "signal " + std::string(sigabbrev_np(ending.signal))
          : "status " + std::to_string(ending.status) +
                (ending.reason.empty() ? "" : ": " + ending.reason);
  EXPECT_EQ(ended, c.ending);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SupervisorTest,
    ::testing::Values(
        // A crashing CI test fails the step, as it would without ptzsim.
        SupervisorCase{
            "CommandKilledBySegv",
            true,
            {{0, "killed 11"}, {499, "tick"}, {500, "tick"}},
            {"0 killed 11: group TERM", "500 tick: shut down, group KILL"},
            "",
            false,
            "status 139"},
        // timeout, a terminal, a shell: signals close together are one
        // interruption, and the command's group gets only the first.
        SupervisorCase{"TwoSignalsOneInterruption",
                       true,
                       {{0, "INT"},
                        {900, "TERM"},
                        {1000, "exit 130"},
                        {1499, "tick"},
                        {1500, "tick"}},
                       {"0 INT: group INT", "1000 exit 130: group TERM",
                        "1500 tick: shut down, group KILL"},
                       "",
                       false,
                       "signal INT"},
        // Someone insisting: serving ends at once, the command gets the
        // signal and is left to it.
        SupervisorCase{"ASignalASecondLaterEndsAtOnce",
                       true,
                       {{0, "INT"}, {1100, "HUP"}},
                       {"0 INT: group INT",
                        "1100 HUP: accepting off, shut down, group HUP"},
                       "",
                       false,
                       "signal INT"},
        // The quiet time counts from the command's end, when its runs'
        // stops may still be coming, not from the signal.
        SupervisorCase{
            "CommandEndingAfterASignal",
            true,
            {{0, "TERM"}, {300, "exit 0"}, {700, "tick"}, {800, "tick"}},
            {"0 TERM: group TERM", "300 exit 0: group TERM",
             "800 tick: shut down, group KILL"},
            "",
            false,
            "signal TERM"},
        // A killed run's guardian sends its stops after the command ended.
        SupervisorCase{
            "ALateStopIsWaitedFor",
            true,
            {{0, "exit 0"}, {400, "call"}, {800, "tick"}, {900, "tick"}},
            {"0 exit 0: group TERM", "900 tick: shut down, group KILL"},
            "",
            false,
            "status 0"},
        // A guardian on a slow machine may take longer than the quiet time
        // to connect: its duty tells that its stops are coming.
        SupervisorCase{
            "AGuardiansStopsOwed",
            true,
            {{0, "exit 0"},
             {600, "owed"},
             {1200, "owed"},
             {1300, "call"},
             {1799, "tick"},
             {1800, "tick"}},
            {"0 exit 0: group TERM", "1800 tick: shut down, group KILL"},
            "",
            false,
            "status 0"},
        SupervisorCase{
            "StopsOwedUntilTheLimit",
            true,
            {{0, "exit 0"}, {4999, "owed"}, {5000, "owed"}},
            {"0 exit 0: group TERM", "5000 owed: shut down, group KILL"},
            "",
            false,
            "status 0"},
        SupervisorCase{
            "ACallHeldUntilTheLimit",
            true,
            {{0, "exit 0"}, {4999, "busy"}, {5000, "busy"}},
            {"0 exit 0: group TERM", "5000 busy: shut down, group KILL"},
            "",
            false,
            "status 0"},
        SupervisorCase{"ASignalWhileWindingDown",
                       true,
                       {{0, "exit 0"}, {200, "INT"}, {700, "tick"}},
                       {"0 exit 0: group TERM", "200 INT: group INT",
                        "700 tick: shut down, group KILL"},
                       "",
                       false,
                       "signal INT"},
        // Never the caller's network instead: the command would reach
        // whatever serves there.
        SupervisorCase{"ANamespaceFailure",
                       true,
                       {{0, "network-failed"}},
                       {"0 network-failed: shut down"},
                       "",
                       false,
                       "status 1: cannot make a network of its own"},
        SupervisorCase{"ACommandThatCannotStart",
                       true,
                       {{0, "not-started 127"}, {500, "tick"}},
                       {"500 tick: shut down"},
                       "",
                       false,
                       "status 127"},
        SupervisorCase{
            "AnAxisLeftMoving",
            true,
            {{0, "exit 0"}, {500, "tick"}},
            {"0 exit 0: group TERM", "500 tick: shut down, group KILL"},
            "pan posi",
            true,
            "status 3: exit status 3: the command left the unit "
            "moving (pan posi)"},
        SupervisorCase{
            "ALogLost",
            true,
            {{0, "exit 0"}, {500, "tick"}},
            {"0 exit 0: group TERM", "500 tick: shut down, group KILL"},
            "",
            true,
            "status 2: exit status 2: the log was not written in "
            "full"},
        // The command's status comes first: it is the test that failed.
        SupervisorCase{
            "AFailedCommandAndALogLost",
            true,
            {{0, "exit 4"}, {500, "tick"}},
            {"0 exit 4: group TERM", "500 tick: shut down, group KILL"},
            "tilt nega",
            true,
            "status 4"},
        SupervisorCase{
            "AcceptingFailsUnderACommand",
            true,
            {{0, "accept-failed"},
             {100, "exit 143"},
             {599, "tick"},
             {600, "tick"}},
            {"0 accept-failed: accepting off, group TERM",
             "100 exit 143: group TERM", "600 tick: shut down, group KILL"},
            "",
            false,
            "status 1: cannot accept connections any more: Too "
            "many links"},
        // Serving alone, a signal is the way to stop, and the axes are the
        // clients' business.
        SupervisorCase{"ServingAloneUntilASignal",
                       false,
                       {{0, "tick"},
                        {60000, "TERM"},
                        {60300, "call"},
                        {60700, "tick"},
                        {60800, "tick"}},
                       {"60800 tick: shut down"},
                       "zoom posi",
                       false,
                       "status 0"},
        // Overlaps fail a run only where asked to, after what was left
        // moving and before a log lost, serving alone too.
        SupervisorCase{
            "OverlapsNamedOnly",
            true,
            {{0, "exit 0"}, {500, "tick"}},
            {"0 exit 0: group TERM", "500 tick: shut down, group KILL"},
            "",
            false,
            "status 0",
            kOneOverlap},
        SupervisorCase{
            "OverlapsFailAStrictRun",
            true,
            {{0, "exit 0"}, {500, "tick"}},
            {"0 exit 0: group TERM", "500 tick: shut down, group KILL"},
            "",
            true,
            "status 4: exit status 4: clients overlapped: " +
                std::string(kOneOverlap),
            kOneOverlap,
            true},
        SupervisorCase{
            "AnAxisLeftMovingComesBeforeOverlaps",
            true,
            {{0, "exit 0"}, {500, "tick"}},
            {"0 exit 0: group TERM", "500 tick: shut down, group KILL"},
            "pan posi",
            false,
            "status 3: exit status 3: the command left the unit "
            "moving (pan posi)",
            kOneOverlap,
            true},
        SupervisorCase{
            "AFailedCommandComesBeforeOverlaps",
            true,
            {{0, "exit 1"}, {500, "tick"}},
            {"0 exit 1: group TERM", "500 tick: shut down, group KILL"},
            "",
            false,
            "status 1",
            kOneOverlap,
            true},
        SupervisorCase{"OverlapsWhileServingAlone",
                       false,
                       {{0, "TERM"}, {500, "tick"}},
                       {"500 tick: shut down"},
                       "",
                       false,
                       "status 4: exit status 4: clients overlapped: " +
                           std::string(kOneOverlap),
                       kOneOverlap,
                       true}));

// The status that a shell gives a command that ended.
TEST(ShellStatusTest, IsTheExitStatusOr128AndTheSignal) {
  EXPECT_EQ(ShellStatus(0), 0);
  EXPECT_EQ(ShellStatus(3 << 8), 3);
  EXPECT_EQ(ShellStatus(SIGSEGV), 128 + SIGSEGV);
  EXPECT_EQ(ShellStatus(SIGKILL | 0x80), 128 + SIGKILL);  // with a core
}

}  // namespace
}  // namespace ptzsim
