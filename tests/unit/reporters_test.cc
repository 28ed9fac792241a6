// Each way a run reports: what it writes, and where, for the same events.
#include "reporters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/output_queue.h"
#include "constants.h"
#include "keyboard.h"

namespace ptzctl {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct Written {
  std::string out;
  std::string err;
};

// What `report` makes a reporter write through a queue of its own.
Written WrittenBy(
    const std::function<void(ptz_common::OutputQueue& output)>& report) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    // The queue is made after the capture starts and is flushed and destroyed before the text is
    // fetched; text still queued at that point would be missing from the result.
    ptz_common::OutputQueue output;
    report(output);
    output.Flush();
  }
  Written written;
  // Fetching also ends the redirection. GoogleTest allows one capture of a stream at a time, so
  // calls of WrittenBy() can follow one another but not nest.
  written.err = ::testing::internal::GetCapturedStderr();
  written.out = ::testing::internal::GetCapturedStdout();
  return written;
}

CallReport PanPosi() {
  CallReport call({"zmcPan", zmcentry::posi, "posi"});
  call.state = true;
  call.took = milliseconds(3);
  // Axis and direction are what the key panel takes over as the last order to pan; the other
  // reporters' expected texts show only the method, its argument and the result.
  call.axis = kPan;
  call.direction = zmcentry::posi;
  return call;
}

// A failure without a state. The newline in its message makes visible which reporters escape it:
// raw, it would split one failure into two lines.
CallReport LightFailed() {
  CallReport call({"zmcLight", 1, "on"});
  call.code = kCodeUnavailable;
  call.message = "no\ndriver";
  call.took = milliseconds(2);
  return call;
}

// Everything a run may tell, in the order a run tells it.
void TellEverything(Reporter& reporter) {
  // The line number holds for all that follows, until Line(0) below ends it; the events after that
  // belong to no line.
  reporter.Line(4);
  reporter.Called(PanPosi());
  reporter.Called(LightFailed());
  reporter.Waited("0.5", milliseconds(500), false);
  reporter.DriverWaited(std::chrono::seconds(2), std::chrono::seconds(2),
                        DriverWait::kNoDriver);
  reporter.DriverNotFound(std::chrono::seconds(2), "no driver within 2 s");
  reporter.Line(0);
  reporter.Interrupted(SIGINT, AxisBit(kPan));
  // The two fields serve different reporters: the axis mask becomes "maybe_moving" in JSON, and
  // the cause selects the hint about the driver.
  reporter.Ended({AxisBit(kPan), NoDriverCause::kGone});
}

TEST(FailureLineReporterTest, OneEscapedLineForEachFailureOnly) {
  const Written written = WrittenBy([](ptz_common::OutputQueue& output) {
    FailureLineReporter reporter(output);
    TellEverything(reporter);
  });
  // The exact comparison also shows that the successful call, the waits and the interruption leave
  // nothing here.
  EXPECT_EQ(written.out,
            "14: no\\ndriver\n"
            "14: no driver within 2 s\n");
  EXPECT_EQ(written.err, "");
}

TEST(JsonReporterTest, ObjectsWithTheirLineThenTheAxesLeftMoving) {
  const Written written = WrittenBy([](ptz_common::OutputQueue& output) {
    JsonReporter reporter(output);
    TellEverything(reporter);
    reporter.Called(PanPosi());  // after the line's end: no line
  });
  EXPECT_EQ(written.err, "");
  std::vector<nlohmann::json> objects;
  // Cuts the output at each newline and parses the pieces. This works only while newlines inside a
  // message stay escaped, as JSON requires.
  for (size_t start = 0; start < written.out.size();) {
    const size_t end = written.out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "each object ends its line";
    objects.push_back(
        nlohmann::json::parse(written.out.substr(start, end - start)));
    start = end + 1;
  }
  // Two calls, the driver not found, the end, and the call added above: five. The waits and the
  // interruption give no object.
  ASSERT_EQ(objects.size(), 5U) << written.out;
  EXPECT_EQ(objects[0]["method"], "zmcPan");
  EXPECT_EQ(objects[0]["state"], true);
  EXPECT_EQ(objects[0]["line"], 4);
  EXPECT_EQ(objects[1]["code"], kCodeUnavailable);
  EXPECT_EQ(objects[1]["message"], "no\ndriver");
  EXPECT_TRUE(objects[1]["state"].is_null());
  EXPECT_EQ(objects[2]["line"], 4) << "-W's failure names its line";
  EXPECT_EQ(objects[2]["message"], "no driver within 2 s");
  EXPECT_EQ(objects[3], nlohmann::json::parse(R"({"maybe_moving":["pan"]})"));
  // contains() only asks; operator[] on a non-const object would add the missing key as null.
  EXPECT_FALSE(objects[4].contains("line"));
}

TEST(VerboseReporterTest, ARemarkForEachCallWaitAndTheInterruption) {
  const Written written = WrittenBy([](ptz_common::OutputQueue& output) {
    VerboseReporter reporter(output);
    TellEverything(reporter);
  });
  EXPECT_EQ(written.out, "");
  // MatchesRegex() must match the whole text, so a further remark, such as one for
  // DriverNotFound() or Ended(), would fail the test. Only the outcome of the driver wait is left
  // open, within its one line.
  EXPECT_THAT(written.err,
              MatchesRegex("ptzctl: zmcPan posi -> state true in 3.0 ms\n"
                           "ptzctl: zmcLight on -> code 14 in 2.0 ms\n"
                           "ptzctl: wait 0.5 -> 500.0 ms\n"
                           "ptzctl: wait for the driver up to 2 s -> [^\n]+\n"
                           "ptzctl: interrupted by SIGINT; stopping pan\n"));
}

TEST(HintReporterTest, OnceAtTheEndWhenADriverWasNotFound) {
  const Written written = WrittenBy([](ptz_common::OutputQueue& output) {
    HintReporter reporter(output);
    TellEverything(reporter);
    reporter.Ended({0, NoDriverCause::kGone});  // after an interrupted end
  });
  EXPECT_EQ(written.out, "");
  // Equality, not a substring, shows that the second Ended() did not repeat the hint. The expected
  // text is computed, since it depends on whether this machine has ptzsim on its path.
  EXPECT_EQ(written.err, NoDriverHint(NoDriverCause::kGone, OnPath("ptzsim")));
  // Axes left moving are no reason for this hint: without a cause nothing is written.
  EXPECT_EQ(WrittenBy([](ptz_common::OutputQueue& output) {
              HintReporter(output).Ended({AxisBit(kTilt), std::nullopt});
            }).err,
            "");
}

// A terminal of 60 columns that notes when it is given back.
class NarrowTerminal : public Keyboard {
 public:
  KeyboardEntry Enter() override { return KeyboardEntry::kEntered; }
  void Leave() override { ++left; }
  [[nodiscard]] size_t Columns() const override { return 60; }
  [[nodiscard]] const char* Type() const override { return "xterm"; }
  KeyInput Next(std::optional<Clock::time_point> /*deadline*/) override {
    return KeyInput{KeyInput::kEnd};
  }
  // A count rather than a flag, so that giving the terminal back twice would show.
  int left = 0;
};

TEST(KeyPanelReporterTest, DrawsWhatChangedAndGivesTheTerminalBackOnce) {
  NarrowTerminal terminal;
  const Written written = WrittenBy([&](ptz_common::OutputQueue& output) {
    KeyPanelReporter reporter(terminal, output, KeyPanel::Terminal::kPlain);
    reporter.Draw();
    reporter.Draw();  // unchanged: not drawn again
    reporter.Called(PanPosi());
    EXPECT_EQ(reporter.panel().told(kPan), zmcentry::posi);
    reporter.Draw();
    // No Draw() follows this, yet its line is expected below: the reporter must draw it by itself,
    // at the latest when it ends.
    reporter.DriverNotFound(std::chrono::seconds(2), "no driver");
    reporter.Ended({});
    reporter.Ended({});
    // A line drawn here would add a fourth "\r" and leave the output without its final newline.
    reporter.Draw();  // the terminal is the shell's again
  });
  EXPECT_EQ(terminal.left, 1);
  // The line may have cut the last failure: it comes whole at the end, once.
  EXPECT_EQ(written.err, "ptzctl: last failure: 14: no driver\n");
  // The first line, then one for the move, one for -W, and the end.
  EXPECT_EQ(std::count(written.out.begin(), written.out.end(), '\r'), 3);
  EXPECT_THAT(written.out, HasSubstr("pan posi"));
  EXPECT_THAT(written.out, HasSubstr("14: no driver"));
  EXPECT_EQ(written.out.back(), '\n');
}

TEST(ReportersTest, TellEachInOrderAndALineOnlyReporterForItsLine) {
  const Written written = WrittenBy([](ptz_common::OutputQueue& output) {
    FailureLineReporter failures(output);
    VerboseReporter verbose(output);
    Reporters reporters;
    reporters.Add(failures);
    {
      // The reporter is added for this object's lifetime only. It needs a name: an unnamed
      // temporary would be gone before the call is told.
      const Reporters::Added for_the_line(reporters, &verbose);
      EXPECT_TRUE(reporters.Has(verbose));
      reporters.Called(LightFailed());
    }
    EXPECT_FALSE(reporters.Has(verbose)) << "-v of one line only";
    reporters.Called(LightFailed());
    reporters.Add(verbose);
    {
      // Already there: a line's -v neither adds nor takes it away.
      const Reporters::Added for_the_line(reporters, &verbose);
    }
    EXPECT_TRUE(reporters.Has(verbose));
    // A null pointer stands for no extra reporter and is accepted.
    const Reporters::Added nothing(reporters, nullptr);
  });
  // The failure reporter heard both calls, the verbose one only the call made inside the first
  // block, hence two lines here and one remark below.
  EXPECT_EQ(written.out, "14: no\\ndriver\n14: no\\ndriver\n");
  EXPECT_THAT(written.err,
              MatchesRegex("ptzctl: zmcLight on -> code 14 in 2.0 ms\n"));
}

}  // namespace
}  // namespace ptzctl
