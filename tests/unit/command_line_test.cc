// The option processing of ptzctl without a network: the mapping of option
// arguments, and the calls and exit status that a command line produces.
#include "command_line.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "common/output_queue.h"
#include "failure_line.h"
#include "fake_run.h"
#include "guardian.h"
#include "help.h"
#include "interruption.h"
#include "remarks.h"

namespace ptzctl {
namespace {

using fake_run::Described;
using fake_run::FakeClient;
using fake_run::kNega;
using fake_run::kPosi;
using fake_run::kStop;
using fake_run::Outcome;
using fake_run::ReadToEnd;
using fake_run::RunWith;
using fake_run::ScriptedSignal;
using fake_run::Stderr;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

struct DirectionCase {
  const char* argument;
  zmcentry::Direction expected;
};

void PrintTo(const DirectionCase& c, std::ostream* os) {
  *os << '"' << c.argument << '"';
}

class DirectionFromArgumentTest
    : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(DirectionFromArgumentTest, MapsTheNumberAtTheStart) {
  EXPECT_EQ(DirectionFromArgument(GetParam().argument), GetParam().expected)
      << "argument \"" << GetParam().argument << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirectionFromArgumentTest,
    ::testing::Values(
        // Strictly between -1 and 1, and no number at all, stop.
        DirectionCase{"0", zmcentry::stop},
        DirectionCase{"0.9", zmcentry::stop},
        DirectionCase{"-0.5", zmcentry::stop},
        DirectionCase{"-0.999", zmcentry::stop},
        DirectionCase{"left", zmcentry::stop},
        DirectionCase{"", zmcentry::stop}, DirectionCase{"nan", zmcentry::stop},
        // 1 and beyond, however written, move positive.
        DirectionCase{"1", zmcentry::posi},
        DirectionCase{"1.5", zmcentry::posi},
        DirectionCase{"7", zmcentry::posi},
        DirectionCase{"2abc", zmcentry::posi},
        DirectionCase{"  +3", zmcentry::posi},
        DirectionCase{"1e10", zmcentry::posi},
        DirectionCase{"inf", zmcentry::posi},
        DirectionCase{"0x10", zmcentry::posi},
        // -1 and beyond move negative.
        DirectionCase{"-1", zmcentry::nega},
        DirectionCase{"-1e10", zmcentry::nega},
        DirectionCase{"-inf", zmcentry::nega},
        DirectionCase{"-r", zmcentry::stop}));

struct LightCase {
  const char* argument;
  bool on;
};

void PrintTo(const LightCase& c, std::ostream* os) {
  *os << '"' << c.argument << '"';
}

class LightFromArgumentTest : public ::testing::TestWithParam<LightCase> {};

TEST_P(LightFromArgumentTest, IsOnExactlyForAPositiveInteger) {
  EXPECT_EQ(LightFromArgument(GetParam().argument), GetParam().on)
      << "argument \"" << GetParam().argument << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LightFromArgumentTest,
    ::testing::Values(
        LightCase{"1", true}, LightCase{"5", true}, LightCase{"1.9", true},
        LightCase{"0", false}, LightCase{"-3", false}, LightCase{"0.9", false},
        LightCase{"on", false}, LightCase{"", false},
        // Values whose low 32 bits are 0 or negative are still positive.
        LightCase{"4294967296", true}, LightCase{"2147483648", true},
        LightCase{"4294967297", true},
        // Beyond the 64-bit range the value clamps and keeps its sign.
        LightCase{"99999999999999999999999", true},
        LightCase{"-99999999999999999999999", false},
        LightCase{"-4294967297", false}));

TEST(RunCommandLineTest, CarriesOutEveryOptionInOrder) {
  FakeClient client;
  const Outcome run = RunWith(
      {"-p", "1", "-t", "-1", "-z", "0", "-l", "1", "-r", "-p", "0", "-l", "0"},
      client);
  EXPECT_EQ(run.status, kExitSuccess);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(client.calls,
              ElementsAre("pan " + std::to_string(kPosi),
                          "tilt " + std::to_string(kNega),
                          "zoom " + std::to_string(kStop), "light 1", "reset 1",
                          "pan " + std::to_string(kStop),
                          "light 0"));  // An axis may be moving from its move
                                        // request until a stop for it has
  // succeeded.
  EXPECT_EQ(run.told,
            "{pan} {pan,tilt} {pan,tilt,zoom} {pan,tilt} {tilt} over");
}

TEST(RunCommandLineTest, NoOptionsOrOnlyOtherWordsMakeNoCall) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {}, {"left", "up"}, {"--", "-p", "1"}}) {
    FakeClient client;
    const Outcome run = RunWith(words, client);
    EXPECT_EQ(run.status, kExitSuccess);
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(client.calls, IsEmpty());
  }
}

TEST(RunCommandLineTest, GroupedLettersAndWordsBetweenOptions) {
  FakeClient client;
  // -r takes no argument, so "now" is a word to ignore, and -rl1 is a reset
  // followed by a light call with the argument 1.
  const Outcome run =
      RunWith({"-r", "now", "-rl1", "-p-1", "-t", "-r"}, client);
  EXPECT_EQ(run.status, kExitSuccess);
  EXPECT_THAT(client.calls, ElementsAre("reset 1", "reset 1", "light 1",
                                        "pan " + std::to_string(kNega),
                                        "tilt " + std::to_string(kStop)));
}

TEST(RunCommandLineTest, RejectedOptionStopsAfterTheEarlierCalls) {
  struct Case {
    std::vector<std::string> words;
    const char* diagnostic;
  };
  for (const Case& c : {
           Case{{"-p", "1", "-x", "-t", "1"},
                "ptzctl: invalid option -- 'x'\n"},
           Case{{"-p", "1", "-l"},
                "ptzctl: option requires an argument -- 'l'\n"},
           Case{{"-p", "1", "--bogus=1", "-r"},
                "ptzctl: unrecognized option '--bogus=1'\n"},
           Case{{"-p", "1", "--help=1"},
                "ptzctl: option '--help' doesn't allow an argument\n"},
           Case{{"-p", "1", "--vers=1"},
                "ptzctl: option '--version' doesn't allow an argument\n"},
           Case{{"-p", "1", "-\x1b"}, "ptzctl: invalid option -- '\\x1b'\n"},
           // The scan stops at the bad word: help after it is not seen.
           Case{{"-p", "1", "-x", "--help"}, "ptzctl: invalid option -- 'x'\n"},
       }) {
    FakeClient client;
    const Outcome run = RunWith(c.words, client);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_EQ(run.err, std::string(c.diagnostic) +
                           "Usage: ptzctl -p <pan> -t <tilt> -z <zoom> -l "
                           "<light>\n");
    EXPECT_THAT(client.calls, ElementsAre("pan " + std::to_string(kPosi)));
  }
}

TEST(RunCommandLineTest, AFailedCallGoesOnAndEndsWithStatus2) {
  FakeClient client;
  client.outcomes = {true, false, true};
  const Outcome run = RunWith({"-r", "-l", "1", "-p", "1"}, client);
  EXPECT_EQ(run.status, kExitCallFailed);
  EXPECT_EQ(client.calls.size(), 3U);
}

TEST(RunCommandLineTest, UsageWinsOverFailedCalls) {
  FakeClient client;
  client.outcomes = {false};
  const Outcome run = RunWith({"-r", "-q"}, client);
  EXPECT_EQ(run.status, kExitUsage);
}

TEST(RunCommandLineTest, HelpAndVersionTakeThePlaceOfTheRun) {
  struct Case {
    std::vector<std::string> words;
    const char* out_starts;
  };
  const std::string version = std::string("ptzctl ") + kVersion + "\n";
  for (const Case& c : {
           Case{{"-h"}, "Usage: ptzctl [-W SECONDS] [-p N]"},
           Case{{"--help"}, "Usage: ptzctl [-W SECONDS] [-p N]"},
           Case{{"--he"},
                "Usage: ptzctl [-W SECONDS] [-p N]"},  // getopt_long's prefix
           Case{{"-p", "1", "-w", "9", "--help"},
                "Usage: ptzctl [-W SECONDS] [-p N]"},
           Case{{"-rh"}, "Usage: ptzctl [-W SECONDS] [-p N]"},
           Case{{"--version"}, version.c_str()},
           Case{{"--version", "--help"}, version.c_str()},
       }) {
    FakeClient client;
    const Outcome run = RunWith(c.words, client);
    EXPECT_EQ(run.status, kExitSuccess) << c.words.front();
    EXPECT_EQ(run.out.rfind(c.out_starts, 0), 0U) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(client.calls, IsEmpty()) << "no option is carried out";
  }
}

TEST(RunCommandLineTest, HelpNamesEveryOptionAndTheExitStatuses) {
  const std::string help = HelpText();
  for (const char* word :
       {"-p N", "-t N", "-z N", "-l N", "-r", "-w SECONDS", "-W SECONDS", "-v",
        "-h", "--help", "--version", "Exit status", "128+N", "man ptzctl"}) {
    EXPECT_THAT(help, ::testing::HasSubstr(word));
  }
  // It ends with examples.
  const size_t examples = help.rfind("\nExamples:\n");
  ASSERT_NE(examples, std::string::npos);
  EXPECT_THAT(help.substr(examples), ::testing::HasSubstr("ptzsim -- "));
}

TEST(RunCommandLineTest, TheVersionTellsTheBuildAndTheLicence) {
  const std::string version = VersionText();
  EXPECT_EQ(version.rfind(std::string("ptzctl ") + kVersion + "\n", 0), 0U)
      << "the version line first, as scripts read it";
  EXPECT_THAT(version, ::testing::ContainsRegex(
                           "\nBuild: (static|dynamic), [a-z0-9_]+, gRPC "
                           "[0-9.]+, Protocol Buffers [0-9.]+\\.\n"));
  EXPECT_THAT(version, ::testing::ContainsRegex(
                           "\nCopyright \\(C\\) 20[0-9][0-9] ptzctl "
                           "developers\\.\nLicense Apache-2\\.0"));
}

// Warnings for a person: the same calls and exit status whoever reads
// standard error, and nothing on it when it is redirected without -v.
TEST(RunCommandLineTest, WarningsOnlyForAPersonAndTheCallsUnchanged) {
  const std::vector<std::string> words = {"-l", "on", "-p", "1x", "pan"};
  const std::string warnings =
      "ptzctl: ignored 'pan': not options\n"
      "ptzctl: -l 'on' is not a number; read as 0 (off)\n"
      "ptzctl: -p '1x' has text after its number; read as 1 (posi)\n";
  std::vector<std::string> calls;
  for (const Stderr stderr_to : {Stderr::kRedirected, Stderr::kTerminal}) {
    FakeClient client;
    const Outcome run = RunWith(words, client, stderr_to);
    EXPECT_EQ(run.status, kExitSuccess);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, stderr_to == Stderr::kTerminal ? warnings : "");
    EXPECT_THAT(client.calls,
                ElementsAre("light 0", "pan " + std::to_string(kPosi)));
  }
  FakeClient client;
  const Outcome verbose = RunWith({"-v", "-l", "on"}, client);
  EXPECT_THAT(verbose.err,
              MatchesRegex("ptzctl: -l 'on' is not a number; read as 0 "
                           "\\(off\\)\n"
                           "ptzctl: zmcLight off -> state true in [0-9.]+ "
                           "ms\n"));
}

TEST(RunCommandLineTest, VerboseTellsEachCallAndWait) {
  FakeClient client;
  client.outcomes = {true, false, true, true};
  const Outcome run = RunWith(
      {"-p", "1", "-l", "1", "-w", "0.5", "-r", "-v", "-t", "0"}, client);
  EXPECT_EQ(run.status, kExitCallFailed);
  EXPECT_THAT(run.err,
              MatchesRegex("ptzctl: zmcPan posi -> state true in "
                           "[0-9]+\\.[0-9] ms\n"
                           "ptzctl: zmcLight on -> code 14 in [0-9.]+ "
                           "ms\n"
                           "ptzctl: wait 0.5 -> [0-9.]+ ms\n"
                           "ptzctl: zmcReset true -> state true in "
                           "[0-9.]+ ms\n"
                           "ptzctl: zmcTilt stop -> state true in "
                           "[0-9.]+ ms\n"
                           // The driver answered, then did not.
                           "ptzctl: the driver service at "
                           "localhost:48057 answered earlier[^\n]*\n"));
}

TEST(RunCommandLineTest, VerboseTellsTheInterruptionAndItsStops) {
  FakeClient client;
  client.signal_during[1] = {SIGINT};  // the wait
  const Outcome run = RunWith({"-v", "-z", "-1", "-w", "30"}, client);
  EXPECT_EQ(run.status, kExitSignalBase + SIGINT);
  EXPECT_THAT(run.err, MatchesRegex("ptzctl: zmcZoom nega -> state true in "
                                    "[0-9.]+ ms\n"
                                    "ptzctl: wait 30 -> interrupted after "
                                    "[0-9.]+ ms\n"
                                    "ptzctl: interrupted by SIGINT; stopping "
                                    "zoom\n"
                                    "ptzctl: zmcZoom stop -> state true in "
                                    "[0-9.]+ ms\n"));
}

TEST(RunCommandLineTest, OneHintWhenNoDriverAnswered) {
  for (const Stderr stderr_to : {Stderr::kRedirected, Stderr::kTerminal}) {
    FakeClient client;
    client.outcomes = {false, false};
    const Outcome run = RunWith({"-p", "1", "-p", "0"}, client, stderr_to);
    EXPECT_EQ(run.status, kExitCallFailed);
    EXPECT_EQ(run.err, stderr_to == Stderr::kTerminal
                           ? NoDriverHint(NoDriverCause::kUnknown, false)
                           : std::string());
  }
  FakeClient client;
  client.outcomes = {false};
  client.failure_code = 4;  // a driver that answered too late
  EXPECT_EQ(RunWith({"-r"}, client, Stderr::kTerminal).err, "");
}

// The hint names the cause it saw, and suggests the simulator only where
// it is installed.
TEST(RunCommandLineTest, TheHintNamesTheCause) {
  const std::string refused =
      "failed to connect to all addresses; last error: UNKNOWN: "
      "ipv4:127.0.0.1:48057: Failed to connect to remote host: Connection "
      "refused";
  struct Case {
    const char* name;
    std::string message;
    std::vector<bool> outcomes;
    std::string hint;
  };
  const Case cases[] = {
      {"no listener",
       refused,
       {false},
       "ptzctl: nothing listens at localhost:48057 (connection refused): is "
       "the driver service running? check the driver service's own unit\n"},
      {"a name that does not resolve",
       "DNS resolution failed for localhost:48057: UNKNOWN: Name or service "
       "not known",
       {false},
       "ptzctl: the name 'localhost' did not resolve, so no call reached the "
       "driver service (check /etc/hosts)\n"},
      {"a driver that went away",
       refused,
       {true, false},
       "ptzctl: the driver service at localhost:48057 answered earlier in "
       "this run, then went away (did it stop or restart? check the driver "
       "service's own unit)\n"},
  };
  for (const Case& c : cases) {
    FakeClient client;
    client.failure_message = c.message;
    client.outcomes = c.outcomes;
    const Outcome run =
        RunWith({"-p", "1", "-p", "0"}, client, Stderr::kTerminal);
    EXPECT_EQ(run.err, c.hint) << c.name;
  }
}

TEST(RunCommandLineTest, TheHintSuggestsTheSimulatorWhereItIsInstalled) {
  char directory[] = "/tmp/ptzctl-path-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string simulator = std::string(directory) + "/ptzsim";
  const int fd = open(simulator.c_str(), O_CREAT | O_WRONLY, 0755);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", ("/nonexistent::" + std::string(directory)).c_str(), 1);
  const bool found = OnPath("ptzsim");
  setenv("PATH", "/nonexistent", 1);
  const bool found_elsewhere = OnPath("ptzsim");
  setenv("PATH", path.c_str(), 1);
  unlink(simulator.c_str());
  rmdir(directory);
  EXPECT_TRUE(found);
  EXPECT_FALSE(found_elsewhere);
  EXPECT_THAT(NoDriverHint(NoDriverCause::kRefused, true),
              ::testing::EndsWith("running? try 'ptzsim' to simulate one\n"));
  EXPECT_THAT(NoDriverHint(NoDriverCause::kUnknown, true),
              ::testing::EndsWith("(is it running? try 'ptzsim' to simulate "
                                  "one)\n"));
}

TEST(WaitFromArgumentTest, AcceptsDecimalSecondsUpToOneDay) {
  using std::chrono::nanoseconds;
  const std::vector<std::pair<const char*, nanoseconds>> valid = {
      {"0", nanoseconds(0)},
      {"2", std::chrono::seconds(2)},
      {"0.25", std::chrono::milliseconds(250)},
      {".5", std::chrono::milliseconds(500)},
      {"3.", std::chrono::seconds(3)},
      {"007.000000001", std::chrono::seconds(7) + nanoseconds(1)},
      {"0.0000000019", nanoseconds(1)},  // digits beyond the nanosecond
      {"86400", std::chrono::hours(24)},
      {"86400.000", std::chrono::hours(24)},
  };
  for (const auto& [argument, expected] : valid) {
    EXPECT_EQ(WaitFromArgument(argument), expected) << '"' << argument << '"';
  }
  for (const char* argument : {"",
                               ".",
                               "-1",
                               "-0",
                               "+1",
                               " 1",
                               "1 ",
                               "1x",
                               "1s",
                               "1e3",
                               "0x10",
                               "nan",
                               "inf",
                               "86400.000000001",
                               "86400.0000000001",
                               "86400.00000000000001",
                               "86401",
                               "99999999999999999999999999",
                               "1.2.3",
                               "1,5"}) {
    EXPECT_EQ(WaitFromArgument(argument), std::nullopt)
        << '"' << argument << '"';
  }
}

TEST(RunCommandLineTest, WaitsBetweenOptions) {
  FakeClient client;
  const Outcome run =
      RunWith({"-p", "1", "-w", "2", "-p", "0", "-w0.25", "-r"}, client);
  EXPECT_EQ(run.status, kExitSuccess);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(
      client.calls,
      ElementsAre("pan " + std::to_string(kPosi), "wait 2000ms",
                  "pan " + std::to_string(kStop), "wait 250ms", "reset 1"));
}

constexpr char kTryHelp[] = "Try 'ptzctl --help' for more information.\n";

// A timed line moves the unit for a while and then stops it: a typo
// anywhere in it must not leave a move without its stop, so it sends
// nothing at all.
TEST(RunCommandLineTest, ATimedLineWithARejectedWordSendsNothing) {
  struct Case {
    std::vector<std::string> words;
    std::string diagnostic;
  };
  for (const Case& c : {
           Case{{"-p", "1", "-w", "0.3", "-P", "0"}, "invalid option -- 'P'"},
           Case{{"-p", "1", "-w", "2s", "-p", "0"}, "invalid wait time '2s'"},
           Case{{"-p", "1", "-w", "0.2", "-p"},
                "option requires an argument -- 'p'"},
           Case{{"-p", "1", "-w", "0.2", "--stop"},
                "unrecognized option '--stop'"},
           // The wait after the typo makes the line timed too.
           Case{{"-p", "1", "-x", "-w", "1", "-p", "0"},
                "invalid option -- 'x'"},
           Case{{"-W", "5", "-p", "1", "-W", "-1"}, "invalid wait time '-1'"},
           Case{{"-r", "-w", "90000", "-r"}, "invalid wait time '90000'"},
           // The argument is echoed escaped, like a driver's message.
           Case{{"-r", "-w", "1\x1b[2J\nfake: line\xc2\x9b", "-r"},
                R"(invalid wait time '1\x1b[2J\nfake: line\xc2\x9b')"},
           // Help after the first rejected word is not seen.
           Case{{"-w", "1", "-x", "--help"}, "invalid option -- 'x'"},
       }) {
    FakeClient client;
    const Outcome run = RunWith(c.words, client, Stderr::kTerminal);
    EXPECT_EQ(run.status, kExitUsage) << c.diagnostic;
    // On a terminal, a pointer to the help follows the usage line.
    EXPECT_EQ(run.err, "ptzctl: " + c.diagnostic +
                           "\nUsage: ptzctl -p <pan> -t <tilt> -z <zoom> "
                           "-l <light>\n" +
                           kTryHelp);
    EXPECT_THAT(client.calls, IsEmpty()) << c.diagnostic;
    EXPECT_EQ(run.told, "over");
  }
}

// A line without -w or -W is carried out up to its rejected word, as it
// always was; a person is told what it may have left moving.
TEST(RunCommandLineTest, AnUntimedLineNamesWhatItMayHaveLeftMoving) {
  const std::string usage =
      "ptzctl: invalid option -- 'x'\n"
      "Usage: ptzctl -p <pan> -t <tilt> -z <zoom> -l <light>\n";
  struct Case {
    std::vector<std::string> words;
    Stderr stderr_to;
    std::string remark;  // after the pointer to the help, for a person
  };
  for (const Case& c : {
           Case{{"-p", "1", "-x"}, Stderr::kRedirected, ""},
           Case{{"-p", "1", "-x"},
                Stderr::kTerminal,
                "ptzctl: pan may be left moving; 'ptzctl -p 0' stops it\n"},
           Case{{"-v", "-z", "-1", "-p", "1", "-p", "0", "-t", "1", "-x"},
                Stderr::kRedirected,
                "ptzctl: tilt and zoom may be left moving; 'ptzctl -t 0 -z 0' "
                "stops them\n"},
           Case{{"-p", "1", "-t", "1", "-z", "1", "-x"},
                Stderr::kTerminal,
                "ptzctl: pan, tilt and zoom may be left moving; 'ptzctl -p 0 "
                "-t 0 -z 0' stops them\n"},
           Case{{"-p", "0", "-l", "1", "-x"}, Stderr::kTerminal, ""},
       }) {
    FakeClient client;
    const Outcome run = RunWith(c.words, client, c.stderr_to);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_FALSE(client.calls.empty());
    const std::string err = run.err.substr(run.err.find("ptzctl: invalid"));
    const bool person = c.stderr_to == Stderr::kTerminal || c.words[0] == "-v";
    EXPECT_EQ(err, usage + (person ? kTryHelp : "") + c.remark);
  }
}

TEST(RunCommandLineTest, TheProgramsNameIsEscapedInTheUsage) {
  FakeClient client;
  FakeClient::RecordingInterruption interruption(client);
  std::vector<std::string> words = {
      "./ptz\x1b]0;owned\x07"
      "ctl",
      "-x"};
  std::vector<char*> argv = ::testing_support::ArgvOf(words);
  ::testing::internal::CaptureStderr();
  {
    ptz_common::OutputQueue output;
    EXPECT_EQ(
        RunCommandLine(2, argv.data(), client, interruption, output).status,
        kExitUsage);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "./ptz\\x1b]0;owned\\x07ctl: invalid option -- 'x'\n"
            "Usage: ./ptz\\x1b]0;owned\\x07ctl -p <pan> -t <tilt> -z <zoom> "
            "-l <light>\n");
}

// gRPC without its threads would end no call at its deadline: the run makes
// no call at all, and says why.
TEST(RunCommandLineTest, NoCallWhenGrpcCannotStartItsThreads) {
  FakeClient client;
  client.unusable = "cannot start a thread: Resource temporarily unavailable";
  const Outcome run =
      RunWith({"-W", "5", "-p", "1", "-w", "0.1", "-p", "0"}, client);
  EXPECT_EQ(run.status, kExitCallFailed);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "ptzctl: cannot start a thread: Resource temporarily unavailable; "
            "no call was made\n");
  EXPECT_THAT(client.calls, IsEmpty());
  EXPECT_EQ(run.told, "over");
}

// -W waits for the driver once, before the first call, wherever it stands.
TEST(RunCommandLineTest, WaitsForTheDriverBeforeTheFirstCall) {
  const std::string no_driver =
      "14: no driver service answered at localhost:48057 within 2.5 s\n";
  struct Case {
    std::vector<std::string> words;
    bool driver_found;
    std::vector<std::string> events;
    int status;
    std::string out;
  };
  for (const Case& c : {
           Case{{"-W", "30"}, true, {"await driver 30000ms"}, 0, ""},
           Case{{"-W", "2.5"}, false, {"await driver 2500ms"}, 2, no_driver},
           Case{{"-p", "1", "-W", "1", "-W", "2.5", "-r"},
                true,
                {"await driver 2500ms", "pan " + std::to_string(kPosi),
                 "reset 1"},
                0,
                ""},
           // No driver in time: the calls are made and fail as they would.
           Case{{"-W", "2.5", "-r"},
                false,
                {"await driver 2500ms", "reset 1"},
                2,
                no_driver},
       }) {
    FakeClient client;
    client.driver_found = c.driver_found;
    const Outcome run = RunWith(c.words, client);
    EXPECT_EQ(client.calls, c.events);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
  FakeClient client;
  EXPECT_THAT(RunWith({"-v", "-W", "0.25"}, client).err,
              MatchesRegex("ptzctl: wait for the driver up to 0.25 s -> "
                           "connected in [0-9.]+ ms\n"));
}

// Signals in the middle of events (calls or waits, counted from 0).
struct InterruptedCase {
  const char* name;
  std::vector<std::string> words;
  std::map<size_t, ScriptedSignal> signals;
  std::vector<bool> outcomes;  // of the calls and waits; missing = success
  std::vector<std::string> events;
  std::string told;  // Described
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
                        {"-t", "0", "-w", "1"},
                        {{1, {SIGINT}}},
                        {false},
                        {kTiltStop, "wait 1000ms", kTiltStop},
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

// A signal whose handler ran just before the run closed for its exit, and
// which the watching thread raises only after the run's final word: the run
// still ends by it, with its stops.
TEST(RunCommandLineTest, ASignalAtTheVeryEndEndsTheRunByIt) {
  FakeClient client;
  FakeClient::RecordingInterruption interruption(client);
  ASSERT_TRUE(interruption.AdmitSignal());
  int guardian[2];
  ASSERT_EQ(pipe2(guardian, O_CLOEXEC), 0);
  std::string told;
  std::thread watcher([&] {
    GuardianNews news;
    char byte = 0;
    while (!news.run_over && read(guardian[0], &byte, 1) == 1) {
      news.Hear(static_cast<unsigned char>(byte));
      told += byte;
    }
    interruption.Raise(SIGHUP);
  });
  std::vector<std::string> words = {"ptzctl", "-p", "1"};
  std::vector<char*> argv = ::testing_support::ArgvOf(words);
  ptz_common::OutputQueue output;
  const RunOutcome run =
      RunCommandLine(3, argv.data(), client, interruption, output,
                     GuardianLink(GuardianStart{guardian[1]}));
  watcher.join();
  close(guardian[1]);
  told += ReadToEnd(guardian[0]);
  close(guardian[0]);
  EXPECT_EQ(run.signal, SIGHUP);
  EXPECT_THAT(client.calls, ElementsAre(kPanPosi, kPanStop));
  // The final word, taken back.
  EXPECT_EQ(Described(told), "{pan} over {pan} {} over");
}

TEST(FailureLineTest, EscapesControlCharactersOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"driver busy", "14: driver busy\n"},
      {"", "14: \n"},
      {"a\nb\rc\td", "14: a\\nb\\rc\\td\n"},
      {std::string("\0\x01\x1b[2J\x1f\x7f", 8),
       "14: \\x00\\x01\\x1b[2J\\x1f\\x7f\n"},
      // C1 controls: U+009B is CSI, as UTF-8 and as one byte.
      {"\xc2\x9b"
       "2J \xc2\x80\xc2\x9f \x9b \x85",
       "14: \\xc2\\x9b2J \\xc2\\x80\\xc2\\x9f \\x9b \\x85\n"},
      // Everything else as received: UTF-8 (also with 0x80 to 0x9F inside a
      // character, and U+00A0 just past C1), bytes that are not UTF-8, and
      // the backslash itself.
      {"caf\xc3\xa9 \xe2\x86\x92\xe2\x86\x9b \xc2\xa0 \xff\xfe\xc2 \\n ~",
       "14: caf\xc3\xa9 \xe2\x86\x92\xe2\x86\x9b \xc2\xa0 \xff\xfe\xc2 \\n "
       "~\n"},
  };
  for (const auto& [message, line] : cases) {
    EXPECT_EQ(FailureLine(14, message), line);
  }
}

TEST(InterruptionTest, OnlyALaterSignalCancelsTheStops) {
  using std::chrono::milliseconds;
  const Interruption::Clock::time_point first{std::chrono::hours(1)};
  Interruption interruption;
  int cancelled = 0;
  interruption.Arm([&cancelled] { ++cancelled; });
  EXPECT_EQ(cancelled, 0);
  interruption.Raise(SIGTERM, first);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(interruption.signal(), SIGTERM);
  interruption.Disarm();

  // A call armed after the signal is cancelled at once, unless it is a stop.
  interruption.Arm([&cancelled] { ++cancelled; });
  EXPECT_EQ(cancelled, 2);
  interruption.Disarm();
  interruption.BeginStopping();
  EXPECT_EQ(interruption.phase(), Phase::kStopping);
  EXPECT_FALSE(interruption.EndsCalls());
  interruption.Arm([&cancelled] { ++cancelled; });
  interruption.Raise(SIGINT, first + milliseconds(999));
  EXPECT_EQ(cancelled, 2) << "the same interruption";
  EXPECT_EQ(interruption.phase(), Phase::kStopping);
  interruption.Raise(SIGHUP, first + milliseconds(1000));
  EXPECT_EQ(cancelled, 3);
  EXPECT_EQ(interruption.phase(), Phase::kAbandoned);
  EXPECT_TRUE(interruption.EndsCalls());
  EXPECT_EQ(interruption.signal(), SIGTERM) << "the first signal counts";
  interruption.Disarm();
  interruption.Raise(SIGINT, first + milliseconds(2000));
  EXPECT_EQ(cancelled, 3) << "a disarmed call is left alone";
}

TEST(InterruptionTest, ALaterSignalBeforeTheStopsAbandonsThem) {
  const Interruption::Clock::time_point first{std::chrono::hours(1)};
  Interruption interruption;
  interruption.Raise(SIGINT, first);
  interruption.Raise(SIGINT, first + std::chrono::seconds(2));
  interruption.BeginStopping();
  EXPECT_EQ(interruption.phase(), Phase::kAbandoned);
}

TEST(InterruptionTest, TheExitClosesTheGateToSignals) {
  Interruption quiet;
  EXPECT_TRUE(quiet.CloseForExit());
  EXPECT_FALSE(quiet.AdmitSignal()) << "the handler must end the process";

  Interruption signalled;
  EXPECT_TRUE(signalled.AdmitSignal());
  EXPECT_TRUE(signalled.AdmitSignal()) << "duplicates are admitted too";
  EXPECT_FALSE(signalled.CloseForExit()) << "the run must end as interrupted";
}

TEST(InterruptionTest, ASignalEndsAWaitEarly) {
  Interruption interruption;
  EXPECT_TRUE(interruption.Wait(std::chrono::milliseconds(1)));
  std::thread signaller([&interruption] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    interruption.Raise(SIGINT);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(interruption.Wait(std::chrono::hours(1)));
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::minutes(1));
  signaller.join();
  EXPECT_FALSE(interruption.Wait(std::chrono::hours(1)))
      << "a run that was interrupted waits no more";
}

}  // namespace
}  // namespace ptzctl
