// What the guardian hears from a run, and what its stop-only mode reports.
#include "guardian.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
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

struct CommandLineCase {
  std::vector<std::string> words;
  bool accepted;
};

// A guardian executed afresh recognises its command line, and nothing else:
// a person who runs ptzctl under the guardian's name gets plain ptzctl.
TEST(GuardianCommandLineTest, OnlyAGuardiansOwnIsTakenUp) {
  for (const CommandLineCase& c : std::vector<CommandLineCase>{
           {{"ptz-guardian", "5", "3", "4", "4242"}, true},
           {{"ptz-guardian", "5", "3", "-1", "4242"}, true},  // no duties
           {{"ptzctl", "5", "3", "4", "4242"}, false},
           {{"ptz-guardian", "5", "3", "4"}, false},
           {{"ptz-guardian", "5", "3", "4", "4242", "-p"}, false},
           {{"ptz-guardian", "-p", "1", "-t", "1"}, false},
           {{"ptz-guardian", "5", "3", "4", "42x"}, false},
           {{"ptz-guardian", "5", "3", "4", "0"}, false},
           // The standard streams are not the guardian's to keep.
           {{"ptz-guardian", "0", "3", "4", "4242"}, false},
           {{"ptz-guardian", "5", "2", "4", "4242"}, false},
           {{"ptz-guardian", "5", "3", "1", "4242"}, false},
           {{"ptz-guardian", "5", "3", "-2", "4242"}, false},
           {{"ptz-guardian", "5", "3", "4", "99999999999"}, false},
       }) {
    std::vector<char*> argv;
    for (const std::string& word : c.words) {
      argv.push_back(const_cast<char*>(word.c_str()));
    }
    const std::optional<GuardianCommandLine> told =
        ParseGuardianCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(told.has_value(), c.accepted)
        << ::testing::PrintToString(c.words);
    if (told && c.words[3] == "4") {
      EXPECT_EQ(told->pipe, 5);
      EXPECT_EQ(told->news, 3);
      EXPECT_EQ(told->duties, 4);
      EXPECT_EQ(told->run, 4242);
    }
  }
}

}  // namespace
}  // namespace ptzctl
