// The simulated unit's rules, on a clock that the test moves by hand.
#include "simulated_unit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ptzsim {
namespace {

using Clock = SimulatedUnit::Clock;
using std::chrono::milliseconds;
using Motion = SimulatedUnit::Motion;

// Plays scripted requests to a SimulatedUnit and compares its replies, then its state at a chosen
// moment. A UnitCase lists Steps, which Move, Focus, Light and Reset build as closures; the one
// parameterized test runs them in order on a fresh unit and reads the result with StateAt. Nothing
// waits: times are seconds after this start, turned into clock times by At, so a case can look 100
// seconds ahead at once.
const Clock::time_point kStart{};

// Seconds in floating point do not convert implicitly to a duration counted in whole ticks, hence
// the cast, which truncates. Positions are therefore compared with a small tolerance.
Clock::time_point At(double seconds) {
  return kStart + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(seconds));
}

struct Step {
  double at;  // seconds after the start
  std::function<bool(SimulatedUnit&, Clock::time_point)> request;
};

struct UnitCase {
  // Also becomes part of the test's name, so it must be unique and free of spaces and punctuation.
  std::string name;
  std::vector<Step> steps;
  // Needs one entry for each step, as the two vectors are compared whole.
  std::vector<bool> replies;  // what each request answers
  double read_at;
  double pan, tilt, zoom;  // positions then
  // Motion is compared for the pan only; tilt and zoom are checked by position.
  Motion pan_motion;
  int64_t focus;
  bool light;
};

// GoogleTest finds this by the argument's type and prints the case's name instead of its bytes.
void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

// The closure copies the axis and direction, since it runs long after this function has returned.
Step Move(double at, SimulatedUnit::Axis axis, int64_t direction) {
  return {at, [=](SimulatedUnit& u, Clock::time_point now) {
            return u.Move(axis, direction, now);
          }};
}
// Focus gives no reply to check; answering true keeps the replies in line with the steps.
Step Focus(double at, int64_t amount) {
  return {at, [=](SimulatedUnit& u, Clock::time_point) {
            u.Focus(amount);
            return true;
          }};
}
Step Light(double at, bool on) {
  return {at, [=](SimulatedUnit& u, Clock::time_point) {
            u.Light(on);
            return true;
          }};
}
Step Reset(double at) {
  return {at, [](SimulatedUnit& u, Clock::time_point now) {
            u.Reset(now);
            return true;
          }};
}

class SimulatedUnitTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(SimulatedUnitTest, FollowsTheRequests) {
  const UnitCase& c = GetParam();
  SimulatedUnit unit(kStart);
  std::vector<bool> replies;
  for (const Step& step : c.steps) {
    replies.push_back(step.request(unit, At(step.at)));
  }
  EXPECT_EQ(replies, c.replies);
  const SimulatedUnit::State state = unit.StateAt(At(c.read_at));
  EXPECT_NEAR(state.axes[SimulatedUnit::kPan].position, c.pan, 1e-6);
  EXPECT_NEAR(state.axes[SimulatedUnit::kTilt].position, c.tilt, 1e-6);
  EXPECT_NEAR(state.axes[SimulatedUnit::kZoom].position, c.zoom, 1e-6);
  EXPECT_EQ(state.axes[SimulatedUnit::kPan].motion, c.pan_motion);
  EXPECT_EQ(state.focus, c.focus);
  EXPECT_EQ(state.light, c.light);
}

constexpr auto kPan = SimulatedUnit::kPan;
constexpr auto kTilt = SimulatedUnit::kTilt;
constexpr auto kZoom = SimulatedUnit::kZoom;
// Plain 64-bit numbers, not an enum, so that a case can also send 3 or -1.
constexpr int64_t kNega = 0, kStop = 1, kPosi = 2;

// The pan covers 30 a second and the tilt 20: two seconds give 60, and 1.5 seconds down give -30.
// Reversing after one second goes from 30 back by 15 in half a second, to 15. At its limit of -170
// the pan still reports its motion. 300 - 100 + 5000 ends at the focus maximum, and adding
// INT64_MAX and then INT64_MIN must clamp at each end, not overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, SimulatedUnitTest,
    ::testing::Values(
        UnitCase{"AtHome", {}, {}, 5, 0, 0, 0, Motion::kStopped, 0, false},
        UnitCase{"PanMovesAtItsRate",
                 {Move(0, kPan, kPosi)},
                 {true},
                 2,
                 60,
                 0,
                 0,
                 Motion::kPositive,
                 0,
                 false},
        UnitCase{"StopHoldsThePosition",
                 {Move(0, kTilt, kNega), Move(1.5, kTilt, kStop)},
                 {true, true},
                 9,
                 0,
                 -30,
                 0,
                 Motion::kStopped,
                 0,
                 false},
        UnitCase{"MotionEndsAtTheLimit",
                 {Move(0, kPan, kNega), Move(0, kZoom, kPosi)},
                 {true, true},
                 100,
                 -170,
                 0,
                 100,
                 Motion::kNegative,
                 0,
                 false},
        UnitCase{"ReversingStartsFromTheCurrentPosition",
                 {Move(0, kPan, kPosi), Move(1, kPan, kNega)},
                 {true, true},
                 1.5,
                 15,
                 0,
                 0,
                 Motion::kNegative,
                 0,
                 false},
        UnitCase{"ADirectionOutsideTheEnumChangesNothing",
                 {Move(0, kPan, kPosi), Move(1, kPan, 3), Move(1, kTilt, -1)},
                 {true, false, false},
                 2,
                 60,
                 0,
                 0,
                 Motion::kPositive,
                 0,
                 false},
        UnitCase{"FocusAddsAndClamps",
                 {Focus(0, 300), Focus(0, -100), Focus(0, 5000)},
                 {true, true, true},
                 0,
                 0,
                 0,
                 0,
                 Motion::kStopped,
                 SimulatedUnit::kFocusMax,
                 false},
        UnitCase{"FocusClampsAtTheExtremesOfItsArgument",
                 {Focus(0, INT64_MAX), Focus(0, INT64_MIN)},
                 {true, true},
                 0,
                 0,
                 0,
                 0,
                 Motion::kStopped,
                 SimulatedUnit::kFocusMin,
                 false},
        UnitCase{"ResetStopsAndGoesHomeButKeepsTheLight",
                 {Light(0, true), Move(0, kPan, kPosi), Move(0, kZoom, kPosi),
                  Focus(0, 40), Reset(1)},
                 {true, true, true, true, true},
                 3,
                 0,
                 0,
                 0,
                 Motion::kStopped,
                 0,
                 true}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace ptzsim
