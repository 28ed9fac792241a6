// What the guardian hears from a run, and what its stop-only mode reports.
#include "guardian.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace ptzctl {
namespace {

// What the run tells, step by step: the axes that may be moving (a number),
// its final word (kRunOver) or a fatal signal's number (negated).
constexpr int kRunOver = 0x40;

struct NewsCase {
  std::vector<int> told;
  AxisSet maybe_moving;
  int fatal_signal;
  bool needs_stops;
};

TEST(GuardianNewsTest, TheLastWordCounts) {
  const AxisSet pan_tilt = AxisBit(kPan) | AxisBit(kTilt);
  for (const NewsCase& c : std::vector<NewsCase>{
           {{}, 0, 0, false},                       // nothing ever moved
           {{1, 3}, pan_tilt, 0, true},             // killed while they move
           {{1, 3, 2, 0}, 0, 0, false},             // stopped again
           {{1, 3, kRunOver}, pan_tilt, 0, false},  // the run's final word
           // The final word taken back: a signal came at the last moment.
           {{1, kRunOver, 1}, AxisBit(kPan), 0, true},
           // A fault, told by its handler.
           {{4, -SIGABRT}, AxisBit(kZoom), SIGABRT, true},
       }) {
    GuardianNews news;
    GuardianStart start;
    start.news = &news;
    const GuardianLink link(start);
    for (const int step : c.told) {
      if (step == kRunOver) {
        link.RunOver();
      } else if (step < 0) {
        news.fatal_signal.store(-step);
      } else {
        link.Tell(static_cast<AxisSet>(step));
      }
    }
    EXPECT_EQ(news.maybe_moving.load(), c.maybe_moving);
    EXPECT_EQ(news.fatal_signal.load(), c.fatal_signal);
    EXPECT_EQ(news.NeedsStops(), c.needs_stops);
  }
}

TEST(AbruptEndTest, TheReportIsOneLine) {
  EXPECT_EQ(AbruptEndReport({AxisBit(kPan) | AxisBit(kTilt), SIGSEGV, 42},
                            {{kPan, ""}, {kTilt, ""}}),
            "ptzctl: process 42 ended by SIGSEGV before its run was over; "
            "pan stopped, tilt stopped\n");
  EXPECT_EQ(AbruptEndReport({AxisBit(kZoom), 0, 42},
                            {{kZoom, "14: failed to connect"}}),
            "ptzctl: process 42 was killed before its run was over; zoom "
            "not stopped (14: failed to connect)\n");
}

}  // namespace
}  // namespace ptzctl
