// The words of a command line, carried out in order: the calls and waits
// they make, grouped letters, the warnings for a person, and a rejected
// word with its usage message.
#include "words.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/output_queue.h"
#include "fake_run.h"

namespace ptzctl {
namespace {

using fake_run::FakeClient;
using fake_run::kNega;
using fake_run::kPosi;
using fake_run::kStop;
using fake_run::kTryHelp;
using fake_run::Outcome;
using fake_run::RunWith;
using fake_run::Stderr;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

TEST(WordsTest, CarriesOutEveryOptionInOrder) {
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

TEST(WordsTest, GroupedLettersAndWordsBetweenOptions) {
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

TEST(WordsTest, RejectedOptionStopsAfterTheEarlierCalls) {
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

// Warnings for a person: the same calls and exit status whoever reads
// standard error, and nothing on it when it is redirected without -v.
TEST(WordsTest, WarningsOnlyForAPersonAndTheCallsUnchanged) {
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

TEST(WordsTest, WaitsBetweenOptions) {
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

// A line without -w or -W is carried out up to its rejected word, as it
// always was; a person is told what it may have left moving.
TEST(WordsTest, AnUntimedLineNamesWhatItMayHaveLeftMoving) {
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

TEST(WordsTest, TheProgramsNameIsEscapedInTheUsage) {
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

}  // namespace
}  // namespace ptzctl
