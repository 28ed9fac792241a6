#ifndef PTZSIM_DRIVER_SERVICE_H_
#define PTZSIM_DRIVER_SERVICE_H_

#include <grpcpp/grpcpp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "listener.h"
#include "methods.h"
#include "overlaps.h"
#include "simulated_unit.h"
#include "zor_ptz_driver_entry.grpc.pb.h"

namespace ptzsim {

// How the service misbehaves on purpose.
struct Faults {
  std::map<Method, grpc::Status> status;  // answer with this status instead
  std::set<Method> no_reply;  // end with status 0 but send no reply message
  std::chrono::milliseconds delay{0};  // wait this long before every answer
  std::map<Method, std::chrono::milliseconds> method_delay;  // or this long

  [[nodiscard]] std::chrono::milliseconds DelayOf(Method method) const {
    const auto found = method_delay.find(method);
    return found == method_delay.end() ? delay : found->second;
  }
};

// The value of the request's one field as received: a Direction number
// (not cut to 32 bits), a flag as 0 or 1, or the focus amount; 0 when the
// field is absent. Nothing when the bytes are not a message.
std::optional<int64_t> DecodeRequest(Method method, const std::string& bytes);

// What the service was asked and how it answered.
struct CallRecord {
  std::chrono::system_clock::time_point time;  // when it was answered
  Method method = Method::kPan;
  std::string request;           // the request's bytes as received
  std::optional<int64_t> value;  // DecodeRequest of `request`
  std::string peer;              // the client's address, one per connection
  int client = 0;         // the connection's number, from 1 (see ClientNumbers)
  std::string authority;  // the host that the client asked for
  grpc::StatusCode code = grpc::StatusCode::OK;
  std::string message;  // the status message
  bool replied = true;  // whether a reply message went to the client
  bool state = false;   // the reply's `state`: whether the unit carried it out
  // Why the client was gone before the answer ("" while it was there); the
  // unit still carried the request out.
  std::string client_gone;
  SimulatedUnit::State unit{};  // the unit after the request
  // The other clients' moves that the request cut (see OverlapWatch).
  std::vector<Overlap> overlaps;
};

// How long a connection may stay silent before it is closed, so that idle
// clients cannot hold descriptors forever (a client reconnects on its next
// call). A connection is silent when no call is in flight on it, or when a
// call's request has not arrived in full since the call began, whatever the
// state of its streams.
struct ServerLimits {
  std::chrono::milliseconds connection_idle = std::chrono::minutes(5);
};

// Serves the driver protocol for a simulated unit at every address of a
// listen name until Shutdown() or destruction. Every method's request is
// read as the bytes that arrived. A request that the unit cannot carry out
// (a direction outside 0 to 2, however encoded) is answered with `state`
// false; an injected status fault leaves the unit alone. Every call is
// passed to the observer as it is answered, one at a time, in the order in
// which the unit saw them.
class DriverServer {
 public:
  using Observer = std::function<void(const CallRecord&)>;

  // Returns nothing, and an explanation in `error`, when the listen name is
  // malformed or any of its addresses cannot be listened at.
  // `accept_failed` is called, with the cause, if accepting connections
  // fails for good.
  static std::unique_ptr<DriverServer> Start(
      const std::string& address, Faults faults, Observer observer,
      std::string* error, ServerLimits limits = {},
      std::function<void(const std::string& cause)> accept_failed = nullptr);
  ~DriverServer();

  [[nodiscard]] int port() const;
  // Every address listened at, with the real port.
  [[nodiscard]] std::vector<std::string> addresses() const;
  // Stops accepting connections; those already open are served on.
  void StopAccepting();
  // Stops accepting connections and waits for the calls in flight.
  void Shutdown();
  // The same, but the calls still in flight at `deadline` are ended then,
  // and logged as not delivered: no client can hold it longer.
  void Shutdown(std::chrono::system_clock::time_point deadline);

  [[nodiscard]] const Faults& faults() const { return faults_; }
  // Calls received and not yet answered.
  [[nodiscard]] int calls_in_flight() const { return in_flight_; }
  // When a call last began or was answered (or the server started).
  [[nodiscard]] std::chrono::steady_clock::time_point last_activity() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(last_activity_.load()));
  }
  // The unit as it is now.
  [[nodiscard]] SimulatedUnit::State unit_state();
  // Every overlap so far, in order.
  [[nodiscard]] std::vector<Overlap> overlaps();
  // Whether the connection of the client at `peer` is still open.
  [[nodiscard]] bool Connected(const std::string& peer);

 private:
  class Service;
  class Call;

  DriverServer(Faults faults, Observer observer, ServerLimits limits);
  void NoteActivity();

  // The peer's address for gRPC's name of a connection that the listener
  // handed over ("fd:12").
  std::string PeerOf(const std::string& connection);
  // Carries out a request, tells the observer, and returns the record.
  CallRecord Answer(Method method, std::string request, std::string peer,
                    std::string authority, std::string client_gone);
  // Carries out a request on the unit; false when it cannot.
  bool Apply(Method method, std::optional<int64_t> value,
             SimulatedUnit::Clock::time_point now);

  const Faults faults_;
  const Observer observer_;
  const ServerLimits limits_;
  std::atomic<int> in_flight_{0};
  std::atomic<std::chrono::steady_clock::rep> last_activity_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // guards the unit and the observer
  SimulatedUnit unit_;
  ClientNumbers clients_;
  OverlapWatch overlap_watch_;
  std::mutex peers_mutex_;
  std::map<int, std::string> peers_;  // by connection descriptor
  std::unique_ptr<Service> service_;
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace ptzsim

#endif  // PTZSIM_DRIVER_SERVICE_H_
