// A whole command line without a network: what it asks for as a whole
// (help, a run checked whole, -W, a session or the keys), the hint, -v, and
// the exit status.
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
#include "process.h"
#include "remarks.h"

namespace ptzctl {
namespace {

using fake_run::FakeClient;
using fake_run::kNega;
using fake_run::kPosi;
using fake_run::kStop;
using fake_run::kTryHelp;
using fake_run::Outcome;
using fake_run::RunWith;
using fake_run::ScriptedSignal;
using fake_run::Stderr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

TEST(RunCommandLineTest, NoOptionsOrOnlyOtherWordsMakeNoCall) {
  // In the last line "--" ends the options, so "-p" and "1" after it are plain words and move
  // nothing.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {}, {"left", "up"}, {"--", "-p", "1"}}) {
    FakeClient client;
    const Outcome run = RunWith(words, client);
    EXPECT_EQ(run.status, kExitSuccess);
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(client.calls, IsEmpty());
  }
}

TEST(RunCommandLineTest, AFailedCallGoesOnAndEndsWithStatus2) {
  FakeClient client;
  // The outcomes are used up in the order of the calls: the reset succeeds, the light fails, the
  // pan succeeds. Three recorded calls show that the pan was still made after the failure.
  client.outcomes = {true, false, true};
  const Outcome run = RunWith({"-r", "-l", "1", "-p", "1"}, client);
  EXPECT_EQ(run.status, kExitCallFailed);
  EXPECT_EQ(client.calls.size(), 3U);
}

TEST(RunCommandLineTest, UsageWinsOverFailedCalls) {
  FakeClient client;
  client.outcomes = {false};
  // This line has no wait, so it is carried out up to its rejected word: the reset is sent and
  // fails, then -q is rejected. Both statuses apply, and the usage status is the one returned.
  const Outcome run = RunWith({"-r", "-q"}, client);
  EXPECT_EQ(run.status, kExitUsage);
}

TEST(RunCommandLineTest, HelpAndVersionTakeThePlaceOfTheRun) {
  struct Case {
    std::vector<std::string> words;
    const char* out_starts;
  };
  // The cases below keep pointers into this string, so it has to outlive the loop.
  const std::string version = std::string("ptzctl ") + kVersion + "\n";
  // Help is found behind other options, inside a cluster such as -rh, and as an abbreviation. When
  // both --version and --help are given, the first one decides.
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
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(run.out.rfind(c.out_starts, 0), 0U) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(client.calls, IsEmpty()) << "no option is carried out";
  }
}

TEST(RunCommandLineTest, HelpNamesEveryOptionAndTheExitStatuses) {
  const std::string help = HelpText();
  for (const char* word :
       {"-p N", "-t N", "-z N", "-l N", "-r", "-w SECONDS", "-W SECONDS", "-v",
        "-h", "--help", "--version", "Exit status", "128+N"}) {
    EXPECT_THAT(help, ::testing::HasSubstr(word));
  }
  // It ends with examples, then where the manual is, installed or not.
  const size_t examples = help.rfind("\nExamples:\n");
  // substr throws when its start is npos, so a missing section has to end the test before the next
  // line.
  ASSERT_NE(examples, std::string::npos);
  EXPECT_THAT(help.substr(examples), ::testing::HasSubstr("ptzsim -- "));
  const size_t manual = help.rfind("\nFull documentation: man ptzctl ");
  ASSERT_GT(manual, examples);
  EXPECT_THAT(help.substr(manual),
              ::testing::HasSubstr("man -l build/default/docs/ptzctl.1"));
  // Each build makes the page it names.
  EXPECT_EQ(
      access(testing_support::BesideThisProgram("../docs/ptzctl.1").c_str(),
             R_OK),
      0);
}

TEST(RunCommandLineTest, TheVersionTellsTheBuildAndTheLicence) {
  // The text is checked piece by piece because the linkage, the architecture and the library
  // versions differ between builds. The newline that opens each pattern ties it to the start of a
  // line.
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

TEST(RunCommandLineTest, VerboseTellsEachCallAndWait) {
  FakeClient client;
  // Only calls use up outcomes, not the wait: pan, light, reset and tilt take true, false, true
  // and true.
  client.outcomes = {true, false, true, true};
  const Outcome run = RunWith(
      {"-p", "1", "-l", "1", "-w", "0.5", "-r", "-v", "-t", "0"}, client);
  EXPECT_EQ(run.status, kExitCallFailed);
  // MatchesRegex has to match all of stderr, so this fixes the order of the lines and rules out
  // any other. The wait reports the time it took, not a state, and the remark about the driver
  // comes once, after the last call.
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
  // The index counts steps, waits included: step 0 is the zoom and step 1 is the wait. The signal
  // therefore arrives while the unit is still moving.
  client.signal_during[1] = {SIGINT};  // the wait
  const Outcome run = RunWith({"-v", "-z", "-1", "-w", "30"}, client);
  // SIGINT is 2, so with the documented 128+N the status is 130. It reports the signal even though
  // the stop that followed succeeded.
  EXPECT_EQ(run.status, kExitSignalBase + SIGINT);
  // Only the zoom was moved, so only the zoom is stopped. The stop is told like any other call,
  // after the line that names the signal.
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
  // The hint is advice for a person: it appears when stderr is a terminal and is left out when
  // stderr is redirected. The exit status is the same in both cases, and two failed calls still
  // give one hint.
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
  // Code 4 is a deadline that passed, which does not show that the driver is absent, so no hint
  // follows even on a terminal.
  client.failure_code = 4;  // a driver that answered too late
  EXPECT_EQ(RunWith({"-r"}, client, Stderr::kTerminal).err, "");
}

// The hint names the cause it saw, and suggests the simulator only where
// it is installed. It is about the transport alone: a driver that sent code
// 14 itself did answer.
TEST(RunCommandLineTest, TheHintNamesTheCause) {
  // The wording follows gRPC's own message for a refused connection, because the hint's cause is
  // told from the text: "Connection refused" gives the hint about nothing listening, while
  // "Network is unreachable" gives the general one.
  const std::string refused =
      "failed to connect to all addresses; last error: UNKNOWN: "
      "ipv4:127.0.0.1:48057: Failed to connect to remote host: Connection "
      "refused";
  struct Case {
    const char* name;
    std::string message;
    std::vector<bool> outcomes;
    std::string hint;
    // This member comes last and has a default, so only the cases where the driver itself sent the
    // status need to name it.
    bool from_driver = false;  // the driver sent the failures' status
  };
  // The same refused message gives two different hints: after an earlier success in the run, the
  // driver is said to have gone away, not to be missing. Where the status came from the driver,
  // the hint is empty with or without an earlier answer.
  const Case cases[] = {
      {"no listener",
       refused,
       {false},
       "ptzctl: nothing listens at localhost:48057 (connection refused): is "
       "the driver service running? check the driver service's own unit\n"},
      {"no loopback interface",
       "ipv4:127.0.0.1:48057: Network is unreachable",
       {false},
       "ptzctl: no driver service answered at localhost:48057 (is it running? "
       "check the driver service's own unit)\n"},
      {"a driver that went away",
       refused,
       {true, false},
       "ptzctl: the driver service at localhost:48057 answered earlier in "
       "this run, then went away (did it stop or restart? check the driver "
       "service's own unit)\n"},
      {"the driver's own code 14", "lamp broken", {false}, "", true},
      {"the driver's own code 14 after an answer",
       "lamp broken",
       {true, false},
       "",
       true},
  };
  for (const Case& c : cases) {
    FakeClient client;
    // All the fake's settings have to be in place before RunWith, which carries out the whole line
    // before it returns.
    client.failures_from_driver = c.from_driver;
    client.failure_message = c.message;
    client.outcomes = c.outcomes;
    const Outcome run =
        RunWith({"-p", "1", "-p", "0"}, client, Stderr::kTerminal);
    EXPECT_EQ(run.err, c.hint) << c.name;
  }
}

TEST(RunCommandLineTest, TheHintSuggestsTheSimulatorWhereItIsInstalled) {
  // mkdtemp writes the name it chose over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char directory[] = "/tmp/ptzctl-path-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string simulator = std::string(directory) + "/ptzsim";
  // Mode 0755 makes the empty file executable. It is never run; the test only looks it up.
  const int fd = open(simulator.c_str(), O_CREAT | O_WRONLY, 0755);
  ASSERT_GE(fd, 0);
  close(fd);
  // The value is copied because a later setenv may invalidate the pointer that getenv returned.
  const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  // The directory comes after one that does not exist and after an empty entry, so the search has
  // to get past both to find the file.
  setenv("PATH", ("/nonexistent::" + std::string(directory)).c_str(), 1);
  const bool found = OnPath("ptzsim");
  setenv("PATH", "/nonexistent", 1);
  const bool found_elsewhere = OnPath("ptzsim");
  // The results are held in variables and checked only after PATH is restored and the files are
  // removed, so nothing in between depends on the changed environment.
  setenv("PATH", path.c_str(), 1);
  unlink(simulator.c_str());
  rmdir(directory);
  EXPECT_TRUE(found);
  EXPECT_FALSE(found_elsewhere);
  // With the simulator found, the suggestion to try it takes the place of the advice to check the
  // driver service's unit.
  EXPECT_THAT(NoDriverHint(NoDriverCause::kRefused, true),
              ::testing::EndsWith("running? try 'ptzsim' to simulate one\n"));
  EXPECT_THAT(NoDriverHint(NoDriverCause::kUnknown, true),
              ::testing::EndsWith("(is it running? try 'ptzsim' to simulate "
                                  "one)\n"));
}

// A timed line moves the unit for a while and then stops it: a typo
// anywhere in it must not leave a move without its stop, so it sends
// nothing at all.
TEST(RunCommandLineTest, ATimedLineWithARejectedWordSendsNothing) {
  struct Case {
    std::vector<std::string> words;
    std::string diagnostic;
  };
  // Each line contains -w or -W, which makes it a timed line, and has one rejected word in a
  // different place. In the first, "-P 0" was typed for "-p 0": carried out up to the typo, the
  // line would pan for 0.3 s and never stop. "2s" is rejected as a whole and not read as 2. In the
  // escaped case the expected text is a raw string, so its backslashes are the characters that get
  // printed; the two bytes C2 9B are a control character in UTF-8 and are escaped one by one.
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
    // Even options that were valid and stood before the rejected word made no call.
    EXPECT_THAT(client.calls, IsEmpty()) << c.diagnostic;
    EXPECT_EQ(run.told, "over");
  }
}

// gRPC without its threads would end no call at its deadline: the run makes
// no call at all, and says why.
TEST(RunCommandLineTest, NoCallWhenGrpcCannotStartItsThreads) {
  FakeClient client;
  // A text here makes the fake report that gRPC cannot be used, and the run repeats it as the
  // reason.
  client.unusable = "cannot start a thread: Resource temporarily unavailable";
  const Outcome run =
      RunWith({"-W", "5", "-p", "1", "-w", "0.1", "-p", "0"}, client);
  EXPECT_EQ(run.status, kExitCallFailed);
  EXPECT_EQ(run.out, "");
  // The reason goes to stderr once for the whole run. No call was made, so stdout has no failure
  // line, although the status is that of a failed call.
  EXPECT_EQ(run.err,
            "ptzctl: cannot start a thread: Resource temporarily unavailable; "
            "no call was made\n");
  // A wait for the driver would be recorded here as well, so an empty list shows that -W was not
  // carried out either.
  EXPECT_THAT(client.calls, IsEmpty());
  EXPECT_EQ(run.told, "over");
}

// A run that can make no call starts no part of gRPC: it never asks
// whether gRPC could start, so gRPC's threads never start.
TEST(RunCommandLineTest, ARunThatCanMakeNoCallDoesNotStartGrpc) {
  // Three ways to have nothing to send: an empty line, help or the version instead of a run, and a
  // timed line rejected whole.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{
           {}, {"--help"}, {"--version"}, {"-p", "1", "-w", "1", "-x"}}) {
    FakeClient client;
    // This is a trap: a run that asked whether gRPC could start would print this reason and end
    // with the status of a failed call. Both are ruled out below.
    client.unusable = "cannot start a thread: Resource temporarily unavailable";
    const Outcome run = RunWith(words, client);
    EXPECT_THAT(run.err, Not(HasSubstr("cannot start a thread")))
        << testing::PrintToString(words);
    EXPECT_NE(run.status, kExitCallFailed) << testing::PrintToString(words);
  }
}

// -W waits for the driver once, before the first call, wherever it stands.
TEST(RunCommandLineTest, WaitsForTheDriverBeforeTheFirstCall) {
  // The line names the limit as it was typed, 2.5 s, while the events below show it as 2500 ms.
  const std::string no_driver =
      "14: no driver service answered at localhost:48057 within 2.5 s\n";
  struct Case {
    std::vector<std::string> words;
    bool driver_found;
    std::vector<std::string> events;
    int status;
    std::string out;
  };
  // Given twice, -W keeps its last value: 1 and then 2.5 make a single wait of 2500 ms, ahead of
  // the pan that stands before both on the line. The second case makes no call at all and still
  // ends with status 2, so a driver not found in time counts as a failure by itself.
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
    // The lists are compared whole, so this also checks that the wait comes first and happens
    // once.
    EXPECT_EQ(client.calls, c.events);
    EXPECT_EQ(run.status, c.status);
    // The failed wait is reported on stdout in the same form as a failed call, with code 14, and
    // stderr stays empty.
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
  FakeClient client;
  // With -v the wait gets a line of its own even when no call follows it.
  EXPECT_THAT(RunWith({"-v", "-W", "0.25"}, client).err,
              MatchesRegex("ptzctl: wait for the driver up to 0.25 s -> "
                           "connected in [0-9.]+ ms\n"));
}

}  // namespace
}  // namespace ptzctl
