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

#include "simulated_unit.h"
#include "zor_ptz_driver_entry.grpc.pb.h"

namespace ptzsim {

// The driver's methods, in the order in which the service declares them.
enum class Method { kPan, kTilt, kZoom, kFocus, kLight, kReset };
inline constexpr std::array<std::string_view, 6> kMethodNames = {
    "zmcPan", "zmcTilt", "zmcZoom", "zmcFocus", "zmcLight", "zmcReset"};

std::string_view MethodName(Method method);
std::optional<Method> MethodFromName(std::string_view name);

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

// The value of the request's one field (a Direction number, a flag as 0 or
// 1, or the focus amount), or nothing when the bytes do not parse.
std::optional<int64_t> DecodeRequest(Method method, const std::string& bytes);

// What the service was asked and how it answered.
struct CallRecord {
  std::chrono::system_clock::time_point time;  // when it was answered
  Method method;
  std::string request;           // the request message as encoded on the wire
  std::optional<int64_t> value;  // DecodeRequest of `request`
  std::string peer;              // the client's address, one per connection
  grpc::StatusCode code = grpc::StatusCode::OK;
  std::string message;  // the status message
  bool replied = true;  // whether a reply message was sent
  bool state = false;   // the reply's `state`: whether the unit carried it out
  SimulatedUnit::State unit{};  // the unit after the request
};

// Serves the driver protocol for a simulated unit at one address until
// Shutdown() or destruction. A request that the unit cannot carry out (a
// direction outside 0 to 2) is answered with `state` false; an injected status
// fault leaves the unit alone. Every call is passed to the listener as it is
// answered, one at a time, in the order in which the unit saw them.
class DriverServer {
 public:
  using Listener = std::function<void(const CallRecord&)>;

  // Returns nothing, and an explanation in `error`, when the address is
  // malformed or taken.
  static std::unique_ptr<DriverServer> Start(const std::string& address,
                                             Faults faults, Listener listener,
                                             std::string* error);
  ~DriverServer();

  [[nodiscard]] int port() const { return port_; }
  // Stops accepting calls and waits for those in flight.
  void Shutdown();

  [[nodiscard]] const Faults& faults() const { return faults_; }
  // Calls received and not yet answered.
  [[nodiscard]] int calls_in_flight() const { return in_flight_; }
  // The unit as it is now.
  [[nodiscard]] SimulatedUnit::State unit_state();

  // The answer to one request, for the service's handlers: the status, and
  // the reply's `state` when the status is OK.
  struct Answer {
    grpc::Status status;
    bool state;
  };
  Answer Handle(Method method, std::string request, std::string peer,
                const std::function<bool()>& cancelled);

 private:
  class Service;
  class NoReplyService;

  DriverServer(Faults faults, Listener listener);

  // Waits for the method's delay, or until the caller has gone.
  void Delay(Method method, const std::function<bool()>& cancelled) const;
  // Carries out a request on the unit; false when it cannot.
  bool Apply(Method method, std::optional<int64_t> value,
             SimulatedUnit::Clock::time_point now);

  const Faults faults_;
  const Listener listener_;
  std::atomic<int> in_flight_{0};
  std::mutex mutex_;  // guards the unit and the listener
  SimulatedUnit unit_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<NoReplyService> no_reply_service_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

}  // namespace ptzsim

#endif  // PTZSIM_DRIVER_SERVICE_H_
