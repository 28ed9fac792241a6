/*
 * Draws a run as one SVG picture: a row for each axis with its position over time, a row for the
 * light, a time scale, a mark for each request and a legend of clients. Note stores the requests
 * as they come, with the unit's state, and Svg lays out and writes the whole picture from them.
 * PathOf rebuilds each axis's positions between requests from its motion, rate and limits. The
 * requests must be noted in order of time, since PathOf walks them forward and Svg takes the last
 * one as the final state.
 */
#include "run_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

#include "common/escaping.h"
#include "log_format.h"

namespace ptzsim {

namespace {

constexpr auto& kAxisNames = SimulatedUnit::kAxisNames;
constexpr std::array<const char*, 3> kAxisUnits = {"°", "°", "%"};
// Not red, which marks the overlaps and what was left moving.
constexpr std::array<const char*, 8> kClientColours = {
    "#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd",
    "#8c564b", "#e377c2", "#17becf", "#bcbd22"};
constexpr char kAlarm[] = "#d62728";

// The layout, in pixels.
constexpr double kWidth = 960;
constexpr double kLeft = 80;
constexpr double kRight = 170;  // room for what was left moving
// 710 pixels, over which the whole run is spread however long it lasted.
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kTitleLine = 16;
constexpr double kAxisHeight = 110;
constexpr double kLightHeight = 36;
constexpr double kGap = 26;

// To the tenth of a pixel or of a unit, without a needless ".0".
std::string Number(double value) {
  // 12.34 gives "12.3" and 12 gives "12"; -0.04 is printed as "-0.0", cut to "-0" and returned as
  // "0".
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  std::string text = buffer;
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) {
    text.resize(text.size() - 2);
  }
  return text == "-0" ? "0" : text;
}

const char* ColourOf(int client) {
  // Clients count from 1 and the colours repeat after eight, so client 9 looks like client 1. A
  // number below 1 takes the first colour.
  return kClientColours[static_cast<size_t>(std::max(client - 1, 0)) %
                        kClientColours.size()];
}

// A step of 1, 2 or 5 times a power of ten that gives at most ten ticks.
double TickStep(double seconds) {
  // The factors 2, 2.5 and 2 in turn lead from 0.001 to 0.002, 0.005, 0.01 and so on. For 30
  // seconds a step of 2 would still give 15 intervals, so the loop goes on to 5, which gives 6.
  double step = 0.001;
  for (int i = 0; seconds / step > 10; ++i) {
    step *= (i % 3 == 1) ? 2.5 : 2;
  }
  return step;
}

// Splits the summary at its "; " so that it fits above the plot.
std::vector<std::string> SummaryLines(const std::string& summary) {
  // The separators are dropped. A summary without one comes back as a single line, and so does an
  // empty one.
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = summary.find("; ", from)) != std::string::npos;
       from = at + 2) {
    lines.push_back(summary.substr(from, at - from));
  }
  lines.push_back(summary.substr(from));
  return lines;
}

// The part of an axis's range that the picture shows: what `path` went
// through, and 0, with a margin, but no less than a tenth of the range and
// no more than the range itself.
std::pair<double, double> ShownRange(
    size_t axis, const std::vector<std::pair<double, double>>& path) {
  const SimulatedUnit::AxisLimits& limits = SimulatedUnit::kLimits[axis];
  double low = std::max(limits.min, 0.0);
  double high = low;
  for (const auto& point : path) {
    low = std::min(low, point.second);
    high = std::max(high, point.second);
  }
  const double least = (limits.max - limits.min) / 10;
  // A tenth of the span on each side, or whatever fills a short span up to the least one. With
  // limits of -100 and 100 and a path from 0 to 5, the least span is 20, so the margin is 7.5 and
  // the range becomes -8 to 13.
  const double margin =
      std::max((high - low) * 0.1, (least - (high - low)) / 2);
  // Whole units, whatever a sum of rates and times left in the last digits.
  constexpr double kNoise = 1e-6;
  // Rounding goes outward, and the noise term keeps a low end of -8.0000000001 at -8 instead of
  // -9. The limits are applied last, so the margin never shows positions that the axis cannot
  // reach.
  return {std::max(limits.min, std::floor(low - margin + kNoise)),
          std::min(limits.max, std::ceil(high + margin - kNoise))};
}

using Attributes = std::vector<std::pair<const char*, std::string>>;

// An SVG document as it is written, element by element; every attribute's
// value and every text is escaped.
class SvgWriter {
 public:
  // The caller must Close what it opens, with the same name and innermost first; nothing here
  // keeps track of open elements. Names are written as they are, without escaping.
  void Open(const char* name, const Attributes& attributes) {
    Start(name, attributes);
    document_ += ">";
  }
  void Close(const char* name) {
    document_ += "</";
    document_ += name;
    document_ += ">\n";
  }
  // An element with nothing inside, or with `text` only.
  void Element(const char* name, const Attributes& attributes,
               const std::string& text = "") {
    Start(name, attributes);
    if (text.empty()) {
      document_ += "/>\n";
      return;
    }
    document_ += ">" + XmlText(text);
    Close(name);
  }
  // The XML declaration is added only here, so document_ holds nothing but elements.
  [[nodiscard]] std::string document() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + document_;
  }

 private:
  void Start(const char* name, const Attributes& attributes) {
    document_ += "<";
    document_ += name;
    for (const auto& [attribute, value] : attributes) {
      document_ += " ";
      document_ += attribute;
      document_ += "=\"" + XmlText(value) + "\"";
    }
  }

  std::string document_;
};

}  // namespace

std::string XmlText(std::string_view text) {
  constexpr char kReplacement[] = "\xef\xbf\xbd";
  std::string out;
  while (!text.empty()) {
    // A length of 0 means that the text does not start with a valid sequence. Just one byte is
    // then replaced, so that reading resumes at the next byte and the valid text after a bad byte
    // is kept. Each pass removes at least one byte, which ends the loop.
    const size_t length = ptz_common::Utf8SequenceLength(text);
    if (length == 0) {
      out += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    // The view stays valid after remove_prefix, which moves only the start of `text` and leaves
    // the bytes alone.
    const std::string_view sequence = text.substr(0, length);
    text.remove_prefix(length);
    if (sequence == "&") {
      out += "&amp;";
    } else if (sequence == "<") {
      out += "&lt;";
    } else if (sequence == ">") {
      out += "&gt;";
    } else if (sequence == "\"") {
      out += "&quot;";
    } else if (sequence == "'") {
      out += "&apos;";
    } else if (sequence == "\xef\xbf\xbe" || sequence == "\xef\xbf\xbf") {
      out += kReplacement;  // U+FFFE and U+FFFF are no XML characters
    } else {
      // XML 1.0 forbids most control characters even as character references, so they are spelled
      // out as visible text.
      out += ptz_common::EscapeControlCharacters(sequence);
    }
  }
  return out;
}

void RunPlot::Note(const CallRecord& call) {
  // The text is made now and kept as the tooltip of the request's mark. A request counts as
  // carried out only if its status is OK and `state` is set too; Svg fills the marks of those and
  // leaves the others white.
  requests_.push_back({call.time, call.method, call.client,
                       call.code == grpc::StatusCode::OK && call.state,
                       FormatCall(call, false) + " (client " +
                           std::to_string(call.client) + ", " + call.peer + ")",
                       call.unit, call.overlaps});
  // A client number seen before keeps the peer it was first noted with.
  peers_.emplace(call.client, call.peer);
}

std::vector<std::pair<double, double>> RunPlot::PathOf(size_t axis,
                                                       double duration) const {
  // The result is the corners of a line, as pairs of seconds and position, which Svg joins with
  // straight strokes.
  const auto a = static_cast<SimulatedUnit::Axis>(axis);
  const SimulatedUnit::AxisLimits& limits = SimulatedUnit::kLimits[axis];
  // From home at the start, request by request; between two, the axis
  // moves at its rate until it meets a limit.
  SimulatedUnit::AxisState state{SimulatedUnit::Motion::kStopped, 0.0};
  double from = 0;
  std::vector<std::pair<double, double>> path = {{0.0, 0.0}};
  const auto move_to = [&](double to) {
    if (state.motion != SimulatedUnit::Motion::kStopped) {
      const double limit = state.motion == SimulatedUnit::Motion::kPositive
                               ? limits.max
                               : limits.min;
      // The corner where the axis meets its limit needs a point of its own. At 10 units a second
      // from 0 at second 1, a limit of 100 is reached at second 11; if the next request comes at
      // second 15, a line without that point would climb slowly all the way to 15.
      const double reached =
          from + std::abs(limit - state.position) / limits.rate_per_second;
      if (reached < to) path.emplace_back(reached, limit);
    }
    path.emplace_back(to, SimulatedUnit::PositionAfter(a, state, to - from));
  };
  for (const Request& request : requests_) {
    const double at =
        std::chrono::duration<double>(request.time - start_).count();
    // The old motion is carried up to this request before its state replaces the old one; swapped,
    // the new motion would be applied to the time before it began.
    move_to(at);
    state = request.unit.axes[axis];
    from = at;
    if (state.position != path.back().second) {
      path.emplace_back(at, state.position);  // a reset's jump home
    }
  }
  // The last stretch has no request to end it, so an axis left moving runs on to the right edge or
  // to its limit. `duration` must not lie before the last request, which Svg sees to.
  move_to(duration);
  return path;
}

std::string RunPlot::Svg(Time end, const std::string& summary) const {
  // An end earlier than the last request is moved up to it, so that no mark falls to the right of
  // the plot. The least duration of a millisecond keeps x() from dividing by zero.
  end = std::max(end, requests_.empty() ? start_ : requests_.back().time);
  const double duration =
      std::max(std::chrono::duration<double>(end - start_).count(), 0.001);
  const auto seconds_at = [this](Time time) {
    return std::chrono::duration<double>(time - start_).count();
  };
  const auto x = [duration](double seconds) {
    // In a run of 20 seconds, second 5 lands at 80 + 5 / 20 * 710 = 257.5.
    return kLeft + seconds / duration * kPlotWidth;
  };
  const std::vector<std::string> title = SummaryLines(summary);
  // Everything below the title shifts with its number of lines. Two lines put the rows at 66, 202
  // and 338, the light at 474 and the time axis at 510; with two clients in the legend the picture
  // is 586 high.
  const double first_row =
      20 + kTitleLine * static_cast<double>(title.size()) + 14;
  const auto row_top = [first_row](size_t row) {
    return first_row + static_cast<double>(row) * (kAxisHeight + kGap);
  };
  const double light_top = row_top(3);
  const double time_axis = light_top + kLightHeight;
  const double height =
      time_axis + 40 + 18 * static_cast<double>(peers_.size());

  SvgWriter svg;
  svg.Open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                   {"width", Number(kWidth)},
                   {"height", Number(height)},
                   {"viewBox", "0 0 " + Number(kWidth) + " " + Number(height)},
                   {"font-family", "sans-serif"},
                   {"font-size", "12"}});
  svg.Element("title", {}, "ptzsim: " + summary);
  svg.Element("rect",
              {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
  for (size_t i = 0; i < title.size(); ++i) {
    Attributes line = {{"class", "summary"},
                       {"x", "10"},
                       {"y", Number(20 + kTitleLine * static_cast<double>(i))}};
    if (i == 0) line.emplace_back("font-weight", "bold");
    svg.Element("text", line, title[i]);
  }
  const auto frame = [&svg](double top, double height_of_row) {
    svg.Element("rect", {{"x", Number(kLeft)},
                         {"y", Number(top)},
                         {"width", Number(kPlotWidth)},
                         {"height", Number(height_of_row)},
                         {"fill", "#f7f7f7"},
                         {"stroke", "#999"}});
  };
  const auto row_name = [&svg](double y, const char* name) {
    svg.Element("text",
                {{"class", "axis"},
                 {"x", "10"},
                 {"y", Number(y)},
                 {"font-weight", "bold"}},
                name);
  };

  // Each axis: its frame, its name and range, and its path over time.
  // With no request at all, the unit stayed at home.
  const SimulatedUnit::State final_state =
      requests_.empty() ? SimulatedUnit::State{} : requests_.back().unit;
  std::array<std::function<double(double)>, 3> y;  // of a position
  for (size_t axis = 0; axis < kAxisNames.size(); ++axis) {
    const std::vector<std::pair<double, double>> path = PathOf(axis, duration);
    const double top = row_top(axis);
    const auto [low, high] = ShownRange(axis, path);
    // Pixels count downward, so the high end maps to the top of the row: with a range of -8 to 13
    // and a top of 66, position 13 is at 66, 0 at 134.1 and -8 at 176. The values are captured by
    // copy because the function is used again for the request marks, after this loop has ended.
    y[axis] = [top, low = low, high = high](double position) {
      return top + (high - position) / (high - low) * kAxisHeight;
    };
    frame(top, kAxisHeight);
    row_name(top + kAxisHeight / 2 + 4, kAxisNames[axis]);
    for (const double mark : {high, low}) {
      svg.Element("text",
                  {{"x", Number(kLeft - 6)},
                   {"y", Number(y[axis](mark) + (mark == high ? 10 : 0))},
                   {"text-anchor", "end"}},
                  Number(mark) + kAxisUnits[axis]);
    }
    // The zero line is drawn only strictly inside the range; at either end it would lie on the
    // frame.
    if (low < 0 && high > 0) {
      svg.Element("line", {{"x1", Number(kLeft)},
                           {"x2", Number(kLeft + kPlotWidth)},
                           {"y1", Number(y[axis](0))},
                           {"y2", Number(y[axis](0))},
                           {"stroke", "#ccc"},
                           {"stroke-dasharray", "2 3"}});
    }
    std::string points;
    for (const auto& [seconds, position] : path) {
      points += (points.empty() ? "" : " ") + Number(x(seconds)) + "," +
                Number(y[axis](position));
    }
    const SimulatedUnit::Motion motion = final_state.axes[axis].motion;
    // Only the motion counts, not the position, so an axis that stands at its limit with its
    // motion still on is marked too.
    const bool left_moving = motion != SimulatedUnit::Motion::kStopped;
    svg.Element("polyline", {{"class", "position"},
                             {"fill", "none"},
                             {"stroke", left_moving ? kAlarm : "#333"},
                             {"stroke-width", "1.5"},
                             {"points", points}});
    if (left_moving) {
      const char* direction = SimulatedUnit::MotionName(motion);
      svg.Open("g", {{"class", "left-moving"}});
      svg.Element("title", {},
                  std::string(kAxisNames[axis]) + " left moving: " + direction);
      svg.Element("rect", {{"x", Number(kLeft + kPlotWidth)},
                           {"y", Number(top)},
                           {"width", "6"},
                           {"height", Number(kAxisHeight)},
                           {"fill", kAlarm}});
      svg.Element("text",
                  {{"x", Number(kLeft + kPlotWidth + 12)},
                   {"y", Number(top + kAxisHeight / 2 + 4)},
                   {"fill", kAlarm},
                   {"font-weight", "bold"}},
                  std::string("left moving: ") + direction);
      svg.Close("g");
    }
  }

  // The light, on where the band is filled.
  frame(light_top, kLightHeight);
  row_name(light_top + 14, "light");
  svg.Element("text", {{"x", "10"}, {"y", Number(light_top + 28)}},
              "and others");
  // The start of the current lit stretch, empty while the light is off. light_band reads it
  // unchecked, so it may be called only while it is set.
  std::optional<double> lit_since;
  const auto light_band = [&](double until) {
    svg.Element("rect", {{"class", "light-on"},
                         {"x", Number(x(*lit_since))},
                         {"y", Number(light_top + 1)},
                         {"width", Number(x(until) - x(*lit_since))},
                         {"height", Number(kLightHeight - 2)},
                         {"fill", "#ffe680"}});
  };
  for (const Request& request : requests_) {
    const double at = seconds_at(request.time);
    // A repeated "on" keeps the first time: on at 2, on again at 4 and off at 7 give one band from
    // 2 to 7.
    if (request.unit.light && !lit_since) lit_since = at;
    if (!request.unit.light && lit_since) {
      light_band(at);
      lit_since.reset();
    }
  }
  // A light still on after the last request is drawn to the end of the run.
  if (lit_since) light_band(duration);

  // The time, in seconds from the start.
  const double step = TickStep(duration);
  svg.Element("line", {{"x1", Number(kLeft)},
                       {"x2", Number(kLeft + kPlotWidth)},
                       {"y1", Number(time_axis)},
                       {"y2", Number(time_axis)},
                       {"stroke", "#999"}});
  const char* label_format = step < 0.1 ? "%.2f s"
                             : step < 1 ? "%.1f s"
                                        : "%.0f s";
  // Each tick is multiplied out, not summed, so rounding errors do not build up. The slight excess
  // over the duration keeps a tick that falls right at the end, such as 30 in a run of 30 seconds.
  for (int i = 0; static_cast<double>(i) * step <= duration * 1.0001; ++i) {
    const double tick = static_cast<double>(i) * step;
    char label[32];
    std::snprintf(label, sizeof label, label_format, tick);
    svg.Element("text",
                {{"x", Number(x(tick))},
                 {"y", Number(time_axis + 16)},
                 {"text-anchor", "middle"}},
                label);
  }

  // The requests, and the moves of other clients that they cut.
  for (const Request& request : requests_) {
    const double at = seconds_at(request.time);
    const auto method = static_cast<size_t>(request.method);
    // The first three methods have the same numbers as the axes, so a method below 3 is also the
    // index of its row. Focus, light and reset have no position of their own and go to the middle
    // of the light's row.
    const bool move = method < kAxisNames.size();
    const double mark_y = move ? y[method](request.unit.axes[method].position)
                               : light_top + kLightHeight / 2;
    const char* colour = ColourOf(request.client);
    svg.Open("circle", {{"class", "request"},
                        {"cx", Number(x(at))},
                        {"cy", Number(mark_y)},
                        {"r", "4.5"},
                        {"fill", request.carried_out ? colour : "white"},
                        {"stroke", colour},
                        {"stroke-width", "1.5"}});
    svg.Element("title", {}, request.text);
    svg.Close("circle");
    for (const Overlap& overlap : request.overlaps) {
      // The line is drawn in the row of the axis that was cut, not at the request's mark, so a
      // reset that cut three moves gets three lines.
      const double top = row_top(overlap.axis);
      svg.Open("g", {{"class", "overlap"}});
      svg.Element("title", {}, "overlap: " + OverlapText(overlap));
      svg.Element("line", {{"x1", Number(x(at))},
                           {"x2", Number(x(at))},
                           {"y1", Number(top)},
                           {"y2", Number(top + kAxisHeight)},
                           {"stroke", kAlarm},
                           {"stroke-width", "2"},
                           {"stroke-dasharray", "4 3"}});
      svg.Element(
          "text",
          {{"x", Number(x(at) + 4)}, {"y", Number(top + 12)}, {"fill", kAlarm}},
          "overlap");
      svg.Close("g");
    }
  }

  // Whose colour is whose.
  double legend = time_axis + 40;
  // The map yields the clients in order of their numbers. Each takes 18 pixels, the same as was
  // reserved for it in `height`; the two must change together or the last entries are cut off.
  for (const auto& [client, peer] : peers_) {
    svg.Element("circle", {{"cx", Number(kLeft + 4)},
                           {"cy", Number(legend - 4)},
                           {"r", "4.5"},
                           {"fill", ColourOf(client)}});
    svg.Element(
        "text",
        {{"class", "client"}, {"x", Number(kLeft + 14)}, {"y", Number(legend)}},
        "client " + std::to_string(client) + ": " + peer);
    legend += 18;
  }
  svg.Close("svg");
  return svg.document();
}

}  // namespace ptzsim
