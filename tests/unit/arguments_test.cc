// How the options' arguments are read: a direction, the light, a wait.
#include "arguments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace ptzctl {
namespace {

struct DirectionCase {
  const char* argument;
  zmcentry::Direction expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the parameter with it, so
// a failing case shows its quoted argument instead of the bytes of the struct.
void PrintTo(const DirectionCase& c, std::ostream* os) {
  *os << '"' << c.argument << '"';
}

class DirectionFromArgumentTest
    : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(DirectionFromArgumentTest, MapsTheNumberAtTheStart) {
  EXPECT_EQ(DirectionFromArgument(GetParam().argument), GetParam().expected)
      << "argument \"" << GetParam().argument << "\"";
}

// The rows pin down how a prefix is read: leading blanks and a sign are accepted, trailing text is
// ignored, and exponents, hexadecimal and infinity count as numbers. So "2abc" reads as 2 and
// "0x10" as 16, while "-r" has no number after its sign and stops. "nan" is neither at least 1 nor
// at most -1, so it stops as well.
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

// The argument is read as an integer, so "1.9" ends at the point and gives 1 (on), while "0.9"
// gives 0 (off). The large rows guard against narrowing to 32 bits: 4294967296 is 2^32 and would
// become 0, and 2147483648 is 2^31 and would become negative.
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

TEST(WaitFromArgumentTest, AcceptsDecimalSecondsUpToOneDay) {
  using std::chrono::nanoseconds;
  // A valid wait has digits on at least one side of an optional point. Decimals past the ninth are
  // cut off, not rounded: 0.0000000019 s gives 1 ns, where rounding would give 2.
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
  // The rows just above 86400 differ from one day by less than a nanosecond in two cases. Cutting
  // them to nine decimals before the range check would give exactly one day and accept them, so
  // the digits that are cut off still count for the limit. "-0" is refused for its sign, although
  // its value would be in range.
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

}  // namespace
}  // namespace ptzctl
