/*
 * Finds which requests cut another client's move. Note works out which axes a request changes and
 * hands each to Cut, which empties that axis's mover slot and records an overlap if the slot held
 * another client that is still connected.
 */
#include "overlaps.h"

#include <utility>

namespace ptzsim {

namespace {

// The value that makes a pan, tilt or zoom request a stop; any other value counts as a move.
constexpr int kStopDirection = 1;

}  // namespace

const char* OverlapKindName(Overlap::Kind kind) {
  switch (kind) {
    case Overlap::kMove:
      return "move";
    case Overlap::kStop:
      return "stop";
    case Overlap::kReset:
      return "reset";
  }
  return "request";
}

std::string OverlapText(const Overlap& overlap) {
  return std::string(SimulatedUnit::kAxisNames[overlap.axis]) + ": " + "a " +
         OverlapKindName(overlap.kind) + " from client " +
         std::to_string(overlap.client) +
         (overlap.kind == Overlap::kMove ? " took over" : " ended") +
         " client " + std::to_string(overlap.moved_by_client) + "'s move";
}

std::vector<Overlap> OverlapWatch::Note(Method method, int64_t value,
                                        int client, const std::string& peer) {
  std::vector<Overlap> found;
  switch (method) {
    case Method::kPan:
    case Method::kTilt:
    case Method::kZoom: {
      static_assert(static_cast<int>(Method::kTilt) == SimulatedUnit::kTilt &&
                    static_cast<int>(Method::kZoom) == SimulatedUnit::kZoom);
      const auto axis = static_cast<SimulatedUnit::Axis>(method);
      const bool stop = value == kStopDirection;
      // Cut comes before the new mover is stored; the other way round it would find this client
      // itself and report nothing.
      Cut(axis, stop ? Overlap::kStop : Overlap::kMove, client, peer, found);
      if (!stop) movers_[axis] = Mover{client, peer};
      break;
    }
    case Method::kReset:
      for (const auto axis :
           {SimulatedUnit::kPan, SimulatedUnit::kTilt, SimulatedUnit::kZoom}) {
        Cut(axis, Overlap::kReset, client, peer, found);
      }
      break;
    case Method::kFocus:
    case Method::kLight:
      break;
  }
  all_.insert(all_.end(), found.begin(), found.end());
  return found;
}

void OverlapWatch::Cut(SimulatedUnit::Axis axis, Overlap::Kind kind, int client,
                       const std::string& peer, std::vector<Overlap>& found) {
  // The slot is emptied even when no overlap follows, so a move is cut once at most: after client
  // 2 stops client 1's pan, client 1's own stop finds nothing.
  std::optional<Mover> mover = std::exchange(movers_[axis], std::nullopt);
  // A client that has gone left its move to whoever comes next.
  if (mover && mover->client != client && connected_(mover->peer)) {
    found.push_back({axis, kind, client, peer, mover->client, mover->peer});
  }
}

}  // namespace ptzsim
