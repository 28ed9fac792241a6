// --hold's bookkeeping: when each axis's hold runs out.
#include "holds.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ptzctl {
namespace {

using Clock = Holds::Clock;

TEST(HoldsTest, EachAxisIsHeldFromItsLastMoveUntilAStop) {
  const Clock::time_point start{std::chrono::hours(1)};
  const auto ms = [](int n) { return std::chrono::milliseconds(n); };
  Holds holds(std::chrono::milliseconds(500));
  EXPECT_TRUE(holds.enabled());
  EXPECT_FALSE(holds.Next());
  holds.Moved(kPan, start);
  holds.Moved(kTilt, start + ms(100));
  EXPECT_EQ(holds.Next(), start + ms(500));
  // Pan's deadline moves from 500 to 800 ms after start, which leaves tilt's at 600 ms as the
  // earliest.
  holds.Moved(kPan, start + ms(300));  // renewed
  EXPECT_EQ(holds.Next(), start + ms(600));
  EXPECT_EQ(holds.Due(start + ms(599)), 0U);
  EXPECT_EQ(holds.Due(start + ms(600)), AxisBit(kTilt));
  // Asking what is due clears nothing: tilt, already due at 600 ms, is listed again here.
  EXPECT_EQ(holds.Due(start + ms(900)), AxisBit(kPan) | AxisBit(kTilt));
  holds.Stopped(kTilt);
  // Only a stop takes an axis out, and pan's renewed 800 ms is left.
  EXPECT_EQ(holds.Next(), start + ms(800));
  holds.Stopped(kPan);
  EXPECT_FALSE(holds.Next());

  // Without a duration a move sets no deadline.
  Holds none;
  none.Moved(kPan, start);
  EXPECT_FALSE(none.enabled());
  EXPECT_FALSE(none.Next());
}

}  // namespace
}  // namespace ptzctl
