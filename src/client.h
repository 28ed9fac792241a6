#ifndef PTZCTL_CLIENT_H_
#define PTZCTL_CLIENT_H_

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "interruption.h"
#include "zor_ptz_driver_entry.grpc.pb.h"

// One blocking unary call to the driver service per operation. A failed call
// is reported here, as one "<code>: <message>" line (see FailureLine), and
// yields nothing; a successful one yields the reply's `state`. Nothing is
// kept between calls, so a failure never affects the next call.
class ZorPtzDriverClient {
 public:
  // Long enough for a slow reset; a healthy driver answers in milliseconds.
  static constexpr std::chrono::milliseconds kDefaultCallTimeout =
      std::chrono::seconds(60);

  // Takes each failure line. Without one, the line is written to standard
  // output at once.
  using FailureSink = std::function<void(std::string line)>;

  // A call in flight is cancelled when `interruption` says so (it may be
  // null), and then fails like any other call.
  explicit ZorPtzDriverClient(
      std::shared_ptr<grpc::Channel> channel,
      std::chrono::milliseconds call_timeout = kDefaultCallTimeout,
      ptzctl::Interruption* interruption = nullptr,
      FailureSink failure_sink = nullptr);

  // Bounds the calls made from now on.
  void set_call_timeout(std::chrono::milliseconds timeout) {
    call_timeout_ = timeout;
  }

  std::optional<bool> zmcPan(zmcentry::Direction direction);
  std::optional<bool> zmcTilt(zmcentry::Direction direction);
  std::optional<bool> zmcZoom(zmcentry::Direction direction);
  std::optional<bool> zmcLight(bool on);
  std::optional<bool> zmcReset(bool dummy);

  // The status code of the last call: 0 when it succeeded.
  [[nodiscard]] int last_code() const { return last_code_; }

 private:
  using Stub = zmcentry::ZorPtzDriverEntry::Stub;
  template <typename Request>
  using BlockingCall = grpc::Status (Stub::*)(grpc::ClientContext*,
                                              const Request&,
                                              zmcentry::ZmcCommonReply*);

  template <typename Request>
  std::optional<bool> Call(BlockingCall<Request> call, const Request& request);

  std::unique_ptr<Stub> stub_;
  std::chrono::milliseconds call_timeout_;
  ptzctl::Interruption* interruption_;
  FailureSink failure_sink_;
  int last_code_ = 0;
};

namespace ptzctl {

// A plaintext channel to the driver at `target`, never through a proxy,
// whatever http_proxy, https_proxy or grpc_proxy say: the driver is on this
// machine, where a proxy would not reach it.
std::shared_ptr<grpc::Channel> DriverChannel(const std::string& target);

}  // namespace ptzctl

#endif  // PTZCTL_CLIENT_H_
