// When ptzsim, asked to stop, stops serving.
#include "wind_down.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ptzsim {
namespace {

using std::chrono::milliseconds;

struct WindDownCase {
  const char* what;
  milliseconds now;            // since the request to stop
  milliseconds last_activity;  // since the request to stop
  int calls_in_flight;
  bool over;
};

TEST(WindDownTest, EndsWhenTheClientsHaveFallenQuietOrAtTheLimit) {
  const WindDown::Clock::time_point began{std::chrono::hours(1)};
  const WindDown wind_down{began};
  for (const WindDownCase& c : {
           // The stops of a run interrupted with ptzsim come after the
           // request to stop: quiet counts from it, not from the last call.
           WindDownCase{"quiet before", milliseconds(100), milliseconds(-9000),
                        0, false},
           WindDownCase{"quiet since", milliseconds(500), milliseconds(-9000),
                        0, true},
           WindDownCase{"a stop just answered", milliseconds(700),
                        milliseconds(300), 0, false},
           WindDownCase{"quiet after it", milliseconds(800), milliseconds(300),
                        0, true},
           WindDownCase{"a call held", milliseconds(4000), milliseconds(0), 1,
                        false},
           WindDownCase{"the limit", milliseconds(5000), milliseconds(4999), 3,
                        true},
       }) {
    EXPECT_EQ(wind_down.Over(began + c.now, began + c.last_activity,
                             c.calls_in_flight),
              c.over)
        << c.what;
  }
}

}  // namespace
}  // namespace ptzsim
