// The option processing of ptzctl without a network: the mapping of option
// arguments, and the calls and exit status that a command line produces.
#include "command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "argv.h"

namespace ptzctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks how option text becomes a direction or a light state, then runs whole command lines
// through RunCommandLine against a fake client. Two value tables cover the conversions one
// argument at a time. For whole lines, RunWith builds argv, captures standard error and returns it
// with the exit status, while FakeClient keeps the calls in the order they were made. The fake's
// list is not cleared between runs, so each run gets a fresh fake, and outcomes has to be filled
// in before RunWith is called.
struct DirectionCase {
  const char* argument;
  zmcentry::Direction expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// DirectionCase. Without it a case would be shown as the raw bytes of the struct.
void PrintTo(const DirectionCase& c, std::ostream* os) {
  *os << '"' << c.argument << '"';
}

class DirectionFromArgumentTest
    : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(DirectionFromArgumentTest, MapsTheNumberAtTheStart) {
  EXPECT_EQ(DirectionFromArgument(GetParam().argument), GetParam().expected)
      << "argument \"" << GetParam().argument << "\"";
}

// The inf and 0x10 rows tell a floating-point reading from a base-10 integer one: an integer
// reading would find no number in inf and 0 in 0x10, and both would come out as stop.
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

// Unlike a direction, the light goes by the whole number at the start of the text: 1.9 counts as 1
// and is on, 0.9 counts as 0 and is off, and a word without a number is off.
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

// Records the operations it is asked for; fails the ones it is told to.
class FakeClient {
 public:
  std::vector<std::string> calls;
  std::vector<bool> outcomes;  // per call, true = success; missing = success

  // There is no base class to override, so these methods fit RunCommandLine by name and signature
  // alone. Direction converts implicitly to the int that Note takes, and a bool is recorded as 0
  // or 1.
  std::optional<bool> zmcPan(zmcentry::Direction d) { return Note("pan", d); }
  std::optional<bool> zmcTilt(zmcentry::Direction d) { return Note("tilt", d); }
  std::optional<bool> zmcZoom(zmcentry::Direction d) { return Note("zoom", d); }
  std::optional<bool> zmcLight(bool on) { return Note("light", on); }
  std::optional<bool> zmcReset(bool dummy) { return Note("reset", dummy); }

 private:
  // The call is recorded before its outcome is looked up, so a failed call appears in calls too,
  // and the entry at index i of outcomes belongs to the call at index i, whichever method it was.
  // Failure is an empty optional, not false.
  std::optional<bool> Note(const std::string& what, int value) {
    calls.push_back(what + " " + std::to_string(value));
    const size_t index = calls.size() - 1;
    if (index < outcomes.size() && !outcomes[index]) return std::nullopt;
    return true;
  }
};

struct Outcome {
  int status;
  std::string err;
};

// The words come by value because the program name has to go in front of them, at argv[0], where
// getopt expects it. That insertion precedes ArgvOf, as it can move the strings. GoogleTest allows
// one capture of standard error at a time, so each start here needs its matching GetCapturedStderr
// before the next run.
Outcome RunWith(std::vector<std::string> words, FakeClient& client) {
  words.insert(words.begin(), "ptzctl");
  std::vector<char*> argv = testing_support::ArgvOf(words);
  ::testing::internal::CaptureStderr();
  const int status =
      RunCommandLine(static_cast<int>(words.size()), argv.data(), client);
  return Outcome{status, ::testing::internal::GetCapturedStderr()};
}

// Direction values as the fake records them.
constexpr int kNega = zmcentry::nega;
constexpr int kStop = zmcentry::stop;
constexpr int kPosi = zmcentry::posi;

// The -1 after -t has to be taken as the argument of -t although it begins with a dash. The
// repeated -p and -l show that options are not merged: each one makes its own call.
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
                          "pan " + std::to_string(kStop), "light 0"));
}

TEST(RunCommandLineTest, NoOptionsOrOnlyOtherWordsMakeNoCall) {
  // In the last line, -- ends the options, so the -p and 1 after it are plain words and move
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

// The final -r is used up as the argument of -t. It holds no number, so tilt gets a stop, and only
// two resets are recorded.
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

// Options are carried out as they are read, so the pan before the bad option has already been
// sent. In the first case the valid -t 1 after -x must not run; in the second, -l is the last word
// and has nothing to take as its argument.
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

// Only the second call, light 1, fails. The pan after it is still made, giving three calls, and
// its success does not clear the failure from the exit status.
TEST(RunCommandLineTest, AFailedCallGoesOnAndEndsWithStatus2) {
  FakeClient client;
  client.outcomes = {true, false, true};
  const Outcome run = RunWith({"-r", "-l", "1", "-p", "1"}, client);
  EXPECT_EQ(run.status, kExitCallFailed);
  EXPECT_EQ(client.calls.size(), 3U);
}

// The reset fails first and -q is rejected afterwards, so both reasons for a nonzero status occur
// in one run and the usage status must replace the other.
TEST(RunCommandLineTest, UsageWinsOverFailedCalls) {
  FakeClient client;
  client.outcomes = {false};
  const Outcome run = RunWith({"-r", "-q"}, client);
  EXPECT_EQ(run.status, kExitUsage);
}

}  // namespace
}  // namespace ptzctl
