// Which requests of one client cut another client's move.
#include "overlaps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ptzsim {
namespace {

using ::testing::ElementsAreArray;

constexpr int kNega = 0;
constexpr int kStop = 1;
constexpr int kPosi = 2;

// One request that the unit carried out, from client "a", "b" or "c"; or
// "gone" for the end of that client's connection.
struct Request {
  std::string peer;
  Method method = Method::kPan;
  int value = kPosi;
  bool gone = false;
};
Request Gone(const std::string& peer) { return {peer, Method::kPan, 0, true}; }

struct OverlapCase {
  const char* name;
  std::vector<Request> requests;
  std::vector<std::string> overlaps;  // OverlapText of each, in order
};

void PrintTo(const OverlapCase& c, std::ostream* out) { *out << c.name; }

class OverlapWatchTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapWatchTest, FindsTheMovesThatAnotherClientCut) {
  std::set<std::string> gone;
  OverlapWatch watch(
      [&gone](const std::string& peer) { return gone.count(peer) == 0; });
  ClientNumbers clients;
  std::vector<std::string> found;
  for (const Request& request : GetParam().requests) {
    if (request.gone) {
      gone.insert(request.peer);
      continue;
    }
    for (const Overlap& overlap :
         watch.Note(request.method, request.value, clients.Of(request.peer),
                    request.peer)) {
      found.push_back(OverlapText(overlap));
      EXPECT_EQ(overlap.peer, request.peer);
    }
  }
  EXPECT_THAT(found, ElementsAreArray(GetParam().overlaps));
  EXPECT_EQ(watch.all().size(), found.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OverlapWatchTest,
    ::testing::Values(
        // Two scripts, one after the other, each stopping what it moved.
        OverlapCase{"OneAfterTheOther",
                    {{"a", Method::kPan, kPosi},
                     {"a", Method::kPan, kStop},
                     {"b", Method::kPan, kNega},
                     {"b", Method::kPan, kStop}},
                    {}},
        // The scripts of the README: b's move takes a's over, b stops its
        // own move, and a's stop later finds nothing moving.
        OverlapCase{"TwoScriptsAtOnce",
                    {{"a", Method::kPan, kPosi},
                     {"b", Method::kPan, kNega},
                     {"b", Method::kPan, kStop},
                     {"a", Method::kPan, kStop}},
                    {"pan: a move from client 2 took over client 1's move"}},
        OverlapCase{"AStopFromAnother",
                    {{"a", Method::kTilt, kNega},
                     {"b", Method::kTilt, kStop},
                     {"a", Method::kTilt, kStop}},
                    {"tilt: a stop from client 2 ended client 1's move"}},
        // A killed run's guardian stops its move once its connection closed.
        OverlapCase{"AStopAfterTheMoverHasGone",
                    {{"a", Method::kPan, kPosi},
                     Gone("a"),
                     {"b", Method::kPan, kStop},
                     {"c", Method::kPan, kPosi},
                     {"c", Method::kPan, kStop}},
                    {}},
        OverlapCase{"OtherAxesAndTheLight",
                    {{"a", Method::kPan, kPosi},
                     {"b", Method::kTilt, kPosi},
                     {"b", Method::kLight, 1},
                     {"b", Method::kFocus, 5},
                     {"a", Method::kPan, kStop},
                     {"b", Method::kTilt, kStop}},
                    {}},
        // A reset ends every move; the axes are nobody's after it.
        OverlapCase{"AReset",
                    {{"b", Method::kZoom, kPosi},
                     {"a", Method::kPan, kPosi},
                     {"a", Method::kTilt, kNega},
                     {"c", Method::kReset, 1},
                     {"a", Method::kPan, kStop}},
                    {"pan: a reset from client 3 ended client 2's move",
                     "tilt: a reset from client 3 ended client 2's move",
                     "zoom: a reset from client 3 ended client 1's move"}},
        // Whoever moved last owns the move, each time.
        OverlapCase{"TakenOverAndBack",
                    {{"a", Method::kPan, kPosi},
                     {"b", Method::kPan, kPosi},
                     {"a", Method::kPan, kNega},
                     {"a", Method::kPan, kStop}},
                    {"pan: a move from client 2 took over client 1's move",
                     "pan: a move from client 1 took over client 2's move"}}));

}  // namespace
}  // namespace ptzsim
