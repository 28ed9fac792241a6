#ifndef PTZSIM_RUN_PLOT_H_
#define PTZSIM_RUN_PLOT_H_

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver_service.h"
#include "overlaps.h"
#include "simulated_unit.h"

namespace ptzsim {

// A picture of a run for --plot: the pan, tilt and zoom positions over time
// as the unit moved them, the light as a band, each request as a mark in
// its client's colour (hollow when the unit did not carry it out), the
// overlaps, and the axes left moving at the end; its title is the summary.
// A self-contained SVG document: no script, no reference outside itself,
// every outside text escaped.
//
// SVG is written here rather than through a library: Debian's cairo draws
// text as glyph outlines (a reader could not search the picture for an
// axis, nor a test), and its libxml2 brings ICU into the static ptzsim
// (libicudata.a alone is 31 MB, against 8 MB for the whole program).
class RunPlot {
 public:
  using Time = std::chrono::system_clock::time_point;

  // For a run whose unit was at home, with its light off, at `start`.
  explicit RunPlot(Time start) : start_(start) {}

  // Each call as it is answered, in the order the unit saw them.
  void Note(const CallRecord& call);

  // The document, for a run that ended at `end` with `summary`.
  [[nodiscard]] std::string Svg(Time end, const std::string& summary) const;

 private:
  struct Request {
    Time time;
    Method method;
    int client;
    bool carried_out;
    std::string text;  // the log's line for it
    SimulatedUnit::State unit;
    std::vector<Overlap> overlaps;
  };

  // The axis's position over the run: (seconds, position) where it changes
  // course.
  [[nodiscard]] std::vector<std::pair<double, double>> PathOf(
      size_t axis, double duration) const;

  Time start_;
  std::vector<Request> requests_;
  std::map<int, std::string> peers_;  // by client
};

// `text` for an XML document: & < > " and ' as references, control
// characters escaped as in the log (\n, \xHH), and a byte that is not part
// of a UTF-8 character, or a character that XML does not allow, as U+FFFD.
std::string XmlText(std::string_view text);

}  // namespace ptzsim

#endif  // PTZSIM_RUN_PLOT_H_
