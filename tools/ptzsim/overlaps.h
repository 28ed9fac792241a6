#ifndef PTZSIM_OVERLAPS_H_
#define PTZSIM_OVERLAPS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "methods.h"
#include "simulated_unit.h"

namespace ptzsim {

// A request from one client that changed an axis that another client had
// set moving and not stopped, while that client was still connected: two
// scripts driving the unit at once, where the driver obeys the last request.
struct Overlap {
  enum Kind {
    kMove,   // a move took over the other client's move
    kStop,   // a stop ended it
    kReset,  // a reset ended it
  };
  SimulatedUnit::Axis axis = SimulatedUnit::kPan;
  Kind kind = kMove;
  int client = 0;  // the request's, numbered from 1 in order of appearance
  std::string peer;
  int moved_by_client = 0;  // whose move it cut
  std::string moved_by_peer;
};

// "pan: a stop from client 2 ended client 1's move".
std::string OverlapText(const Overlap& overlap);
// "move", "stop" or "reset".
const char* OverlapKindName(Overlap::Kind kind);

// Numbers each client's connection, from 1, in the order of its first
// request.
class ClientNumbers {
 public:
  int Of(const std::string& peer) {
    return numbers_.emplace(peer, static_cast<int>(numbers_.size()) + 1)
        .first->second;
  }

 private:
  std::map<std::string, int> numbers_;
};

// Follows who set each axis moving, request by request, in the order the
// unit carried them out, and finds the requests that cut another client's
// move. A client is a connection (see ClientNumbers): a run of ptzctl keeps
// one (a new one only after its driver was gone), and a killed run's
// guardian stops its moves on a connection of its own once the run's has
// closed, which is no overlap. Not thread-safe.
class OverlapWatch {
 public:
  // `connected` tells whether a client's connection is still open.
  explicit OverlapWatch(std::function<bool(const std::string& peer)> connected)
      : connected_(std::move(connected)) {}

  // A request of `method` with `value` from `client` at `peer`, which the
  // unit carried out: the moves of other clients that it cut.
  std::vector<Overlap> Note(Method method, int64_t value, int client,
                            const std::string& peer);

  [[nodiscard]] const std::vector<Overlap>& all() const { return all_; }

 private:
  struct Mover {
    int client;
    std::string peer;
  };

  // `axis` changed by a request of `client`'s: an overlap if another
  // client's move was on.
  void Cut(SimulatedUnit::Axis axis, Overlap::Kind kind, int client,
           const std::string& peer, std::vector<Overlap>& found);

  std::function<bool(const std::string& peer)> connected_;
  std::array<std::optional<Mover>, 3> movers_;
  std::vector<Overlap> all_;
};

}  // namespace ptzsim

#endif  // PTZSIM_OVERLAPS_H_
