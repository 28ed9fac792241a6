// ptzsim --plot: the picture of a run, and the escaping of what it shows.
#include "run_plot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace ptzsim {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::Not;

const RunPlot::Time kStart{std::chrono::hours(24 * 365 * 50)};

// A request answered `ms` after the start, with the unit as it left it.
CallRecord Call(int ms, Method method, int64_t value, int client,
                SimulatedUnit::State unit) {
  CallRecord call;
  call.time = kStart + milliseconds(ms);
  call.method = method;
  call.value = value;
  call.client = client;
  call.peer = "ipv4:127.0.0.1:" + std::to_string(40000 + client);
  call.state = true;
  call.unit = unit;
  return call;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(RunPlotTest, DrawsEachAxisEachRequestAndWhatWasLeftMoving) {
  using Motion = SimulatedUnit::Motion;
  SimulatedUnit::State unit{};
  RunPlot plot(kStart);
  unit.axes[SimulatedUnit::kPan] = {Motion::kPositive, 0};
  plot.Note(Call(100, Method::kPan, 2, 1, unit));
  unit.axes[SimulatedUnit::kPan].position = 1.5;
  unit.axes[SimulatedUnit::kTilt] = {Motion::kNegative, 0};
  plot.Note(Call(150, Method::kTilt, 0, 1, unit));
  // Pan at 30 and tilt at 20 degrees a second, as the unit moves them.
  unit.axes[SimulatedUnit::kPan] = {Motion::kNegative, 12};
  unit.axes[SimulatedUnit::kTilt] = {Motion::kNegative, -7};
  CallRecord cut = Call(500, Method::kPan, 0, 2, unit);
  cut.overlaps.push_back({SimulatedUnit::kPan, Overlap::kMove, 2, cut.peer, 1,
                          "ipv4:127.0.0.1:40001"});
  plot.Note(cut);
  unit.light = true;
  unit.axes[SimulatedUnit::kPan].position = 6;
  unit.axes[SimulatedUnit::kTilt].position = -11;
  CallRecord failed = Call(700, Method::kLight, 1, 2, unit);
  failed.code = grpc::StatusCode::UNAVAILABLE;
  failed.state = false;
  plot.Note(failed);
  unit.axes[SimulatedUnit::kPan] = {Motion::kStopped, 0};
  unit.axes[SimulatedUnit::kTilt].position = -15;
  plot.Note(Call(900, Method::kPan, 1, 1, unit));

  const std::string svg =
      plot.Svg(kStart + milliseconds(1500),
               "summary: 5 requests; left moving: tilt nega");
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0),
            0U);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_THAT(svg, Not(HasSubstr("<script")));
  EXPECT_THAT(svg, Not(HasSubstr("href")));
  for (const char* axis : {">pan<", ">tilt<", ">zoom<", ">light<"}) {
    EXPECT_THAT(svg, HasSubstr(axis));
  }
  EXPECT_EQ(Count(svg, "<circle class=\"request\""), 5U);
  // Each client's colour; the light that failed is hollow.
  EXPECT_EQ(Count(svg, "fill=\"#1f77b4\" stroke=\"#1f77b4\""), 3U);
  EXPECT_EQ(Count(svg, "fill=\"#ff7f0e\" stroke=\"#ff7f0e\""), 1U);
  EXPECT_EQ(Count(svg, "fill=\"white\" stroke=\"#ff7f0e\""), 1U);
  EXPECT_EQ(Count(svg, "<g class=\"overlap\">"), 1U);
  EXPECT_THAT(svg, HasSubstr("overlap: pan: a move from client 2 took over "
                             "client 1&apos;s move"));
  EXPECT_EQ(Count(svg, "<g class=\"left-moving\">"), 1U);
  EXPECT_THAT(svg, HasSubstr("left moving: nega</text>"));
  EXPECT_THAT(svg, HasSubstr("<title>ptzsim: summary: 5 requests; left "
                             "moving: tilt nega</title>"));
  EXPECT_THAT(svg, HasSubstr("client 2: ipv4:127.0.0.1:40002"));
  EXPECT_EQ(Count(svg, "class=\"light-on\""), 1U);
  // Each axis shows the part of its range that it went through, and 0,
  // with a margin, and at least a tenth of the range: the pan went out to 12
  // degrees and back; the tilt down to -27 by the end.
  EXPECT_THAT(svg, HasSubstr(">23°</text>\n<text x=\"74\" y=\"176\" "
                             "text-anchor=\"end\">-11°<"));
  EXPECT_THAT(svg, HasSubstr(">3°</text>\n<text x=\"74\" y=\"312\" "
                             "text-anchor=\"end\">-30°<"));
  EXPECT_THAT(svg, HasSubstr("points=\"80,"));
  // The tilt's path ends where its move had taken it at the end.
  EXPECT_THAT(svg, HasSubstr(" 790,302\"/>"));
}

TEST(RunPlotTest, ARunWithoutRequestsIsStillAPicture) {
  const std::string svg =
      RunPlot(kStart).Svg(kStart, "summary: 0 requests; left moving: none");
  EXPECT_EQ(Count(svg, "<circle class=\"request\""), 0U);
  EXPECT_EQ(Count(svg, "left-moving"), 0U);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// Text from outside (a fault's message, a peer) can neither add markup nor
// make the document ill-formed.
TEST(RunPlotTest, OutsideTextIsEscaped) {
  struct Case {
    std::string text;
    std::string written;
  };
  for (const Case& c : {
           Case{"</title><script>x()</script>",
                "&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;"},
           Case{"a & \"b\" 'c'", "a &amp; &quot;b&quot; &apos;c&apos;"},
           Case{"line\nbreak\x1b[31m\x7f", R"(line\nbreak\x1b[31m\x7f)"},
           Case{"\xc2\x85 \xff \xef\xbf\xbe \xc3\xa9",
                "\\xc2\\x85 \xef\xbf\xbd \xef\xbf\xbd \xc3\xa9"},
       }) {
    EXPECT_EQ(XmlText(c.text), c.written) << c.text;
  }
  SimulatedUnit::State unit{};
  RunPlot plot(kStart);
  CallRecord call = Call(10, Method::kLight, 1, 1, unit);
  call.code = grpc::StatusCode::UNAVAILABLE;
  call.message = "</title><script>x()</script>";
  call.state = false;
  plot.Note(call);
  const std::string svg = plot.Svg(kStart + milliseconds(20), "summary: <&>");
  EXPECT_THAT(svg, Not(HasSubstr("<script")));
  EXPECT_THAT(svg, HasSubstr("&lt;/title&gt;&lt;script&gt;"));
  EXPECT_THAT(svg, HasSubstr("summary: &lt;&amp;&gt;"));
}

}  // namespace
}  // namespace ptzsim
