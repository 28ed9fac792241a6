/*
 * Pins the exact wording of the remarks ptzctl builds about its arguments, its calls, its waits
 * and an interruption. A table of option and argument pairs runs through one parameterised test,
 * which adds the shared "ptzctl: -<option> " start and the newline to the expected text. The other
 * tests pass literal values straight to the remark functions and compare whole strings, so a
 * changed space or quote fails them. The tests share no state and can run in any order.
 */
#include "remarks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

namespace ptzctl {
namespace {

struct ArgumentCase {
  char option;
  const char* argument;
  std::optional<std::string> remark;  // after "ptzctl: -<option> "
};

// googletest finds this through the namespace of ArgumentCase, so it must stay beside that struct.
// A failed case then shows as -p "1x" rather than as raw bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
  *os << '-' << c.option << " \"" << c.argument << '"';
}

class ArgumentRemarkTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentRemarkTest, NamesWhatTheOptionReadsTheArgumentAs) {
  const ArgumentCase& c = GetParam();
  const std::optional<std::string> remark =
      ArgumentRemark(c.option, c.argument);
  // The empty expectation needs its own branch, since reading *c.remark below would be undefined
  // without a value.
  if (!c.remark) {
    EXPECT_EQ(remark, std::nullopt);
    return;
  }
  EXPECT_EQ(remark,
            std::string("ptzctl: -") + c.option + " " + *c.remark + "\n");
}

// The same text can pass for one option and not for another: 1e3 is a whole number to -p, while -l
// takes integers, so 1.5 is read as 1 with ".5" left over. In "info", strtod takes "inf" and
// leaves the "o".
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentRemarkTest,
    ::testing::Values(
        // Numbers as strtod and strtol read them: no remark.
        ArgumentCase{'p', "1", std::nullopt},
        ArgumentCase{'t', "-0.5", std::nullopt},
        ArgumentCase{'z', " +2", std::nullopt},
        ArgumentCase{'p', "1e3", std::nullopt},
        ArgumentCase{'p', "nan", std::nullopt},
        ArgumentCase{'l', "-7", std::nullopt},
        // No number at the start.
        ArgumentCase{'l', "on", "'on' is not a number; read as 0 (off)"},
        ArgumentCase{'p', "left", "'left' is not a number; read as 0 (stop)"},
        ArgumentCase{'z', "", "'' is not a number; read as 0 (stop)"},
        ArgumentCase{'l', "", "'' is not a number; read as 0 (off)"},
        // Text after the number.
        ArgumentCase{'p', "1x",
                     "'1x' has text after its number; read as 1 (posi)"},
        ArgumentCase{'t', "-2.5deg",
                     "'-2.5deg' has text after its number; read as -2.5 "
                     "(nega)"},
        ArgumentCase{'p', "info",
                     "'info' has text after its number; read as inf (posi)"},
        ArgumentCase{'p', "1 ",
                     "'1 ' has text after its number; read as 1 (posi)"},
        ArgumentCase{'l', "1.5",
                     "'1.5' has text after its number; read as 1 (on)"},
        ArgumentCase{'l', "0x1",
                     "'0x1' has text after its number; read as 0 (off)"},
        // What is echoed is escaped.
        ArgumentCase{'p', "\x1b[2J",
                     "'\\x1b[2J' is not a number; read as 0 (stop)"},
        ArgumentCase{'l', "1\n",
                     "'1\\n' has text after its number; read as 1 (on)"}));

TEST(RemarksTest, IgnoredWordsAreQuotedAndEscaped) {
  EXPECT_EQ(IgnoredWordsRemark({"pan", "1"}),
            "ptzctl: ignored 'pan' '1': not options\n");
  // The last two bytes form one UTF-8 control character, yet they are escaped byte by byte.
  EXPECT_EQ(IgnoredWordsRemark({"a\rb", "\xc2\x9b"}),
            "ptzctl: ignored 'a\\rb' '\\xc2\\x9b': not options\n");
}

TEST(RemarksTest, ACallIsItsRequestOutcomeAndTime) {
  EXPECT_EQ(
      CallRemark({"zmcPan posi", true, 0, std::chrono::microseconds(1234)}),
      "ptzctl: zmcPan posi -> state true in 1.2 ms\n");
  EXPECT_EQ(CallRemark({"zmcLight on", false, 0, std::chrono::milliseconds(3)}),
            "ptzctl: zmcLight on -> state false in 3.0 ms\n");
  // Without a state the code is told instead. 250 microseconds are 0.25 ms, halfway between two
  // tenths, and must print as 0.2.
  EXPECT_EQ(CallRemark({"zmcReset true", std::nullopt, 14,
                        std::chrono::microseconds(250)}),
            "ptzctl: zmcReset true -> code 14 in 0.2 ms\n");
}

TEST(RemarksTest, AWaitAndAnInterruption) {
  EXPECT_EQ(WaitRemark("2", std::chrono::microseconds(2000300), false),
            "ptzctl: wait 2 -> 2000.3 ms\n");
  // The flag alone changes the wording; the time told is the 812 ms that passed, not the 30 s
  // asked for.
  EXPECT_EQ(WaitRemark("30", std::chrono::milliseconds(812), true),
            "ptzctl: wait 30 -> interrupted after 812.0 ms\n");
  EXPECT_EQ(InterruptionRemark(SIGINT, AxisBit(kPan) | AxisBit(kZoom)),
            "ptzctl: interrupted by SIGINT; stopping pan, zoom\n");
  EXPECT_EQ(InterruptionRemark(SIGTERM, 0),
            "ptzctl: interrupted by SIGTERM; nothing to stop\n");
}

}  // namespace
}  // namespace ptzctl
