#ifndef PTZSIM_DRIVER_SERVICE_H_
#define PTZSIM_DRIVER_SERVICE_H_

#include <grpcpp/grpcpp.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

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
};

// What the service was asked and how it answered.
struct CallRecord {
  Method method;
  std::string request;  // the request message as encoded on the wire
  std::string peer;     // the client's address, one per connection
  grpc::StatusCode code;
  std::string message;  // the status message
  bool replied;         // whether a reply message was sent
  bool state;           // the reply's `state`, when one was sent
};

// Serves the driver protocol at one address until Shutdown() or destruction.
// Every call is passed to the listener once it is answered; the listener is
// never called from two threads at once.
class DriverServer {
 public:
  using Listener = std::function<void(const CallRecord&)>;

  // Returns nothing, and an explanation in `error`, when the address is
  // malformed or taken.
  static std::unique_ptr<DriverServer> Start(const std::string& address,
                                             Faults faults, Listener listener,
                                             std::string* error);
  ~DriverServer();

  int port() const { return port_; }
  // Stops accepting calls and waits for those in flight.
  void Shutdown();

  // Used by the service's handlers.
  const Faults& faults() const { return faults_; }
  void Report(const CallRecord& record);
  // Waits for the configured delay, or until the caller has gone.
  void Delay(const std::function<bool()>& cancelled) const;

 private:
  class Service;
  class NoReplyService;

  DriverServer(Faults faults, Listener listener);

  const Faults faults_;
  const Listener listener_;
  std::mutex listener_mutex_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<NoReplyService> no_reply_service_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

}  // namespace ptzsim

#endif  // PTZSIM_DRIVER_SERVICE_H_
