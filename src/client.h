#ifndef PTZCTL_CLIENT_H_
#define PTZCTL_CLIENT_H_

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "axes.h"
#include "driver_client.h"
#include "interruption.h"
#include "zor_ptz_driver_entry.grpc.pb.h"

namespace ptzctl {

// One blocking unary call to the driver service per operation. A failed call
// yields the status it ended with; a successful one yields the reply's
// `state`. Calls may be made from two threads at once: each has its own
// context, and they share the connection (HTTP/2 carries both).
//
// A driver that restarts closes the run's connection. gRPC notices that only
// when it next reads from the socket, and would write the next call to the
// dead connection (failing it with "Socket closed", delivered or not). So
// before a call on a connection that has been idle, the client lets gRPC read
// what the driver sent; when the connection has gone, the call waits up to
// kReconnectWait for the driver to accept a new one, and then goes out once,
// on whatever connection there is (failing with code 14 when none). After a
// call that found no driver, the next goes out on a channel made afresh:
// gRPC's own backoff between attempts to connect grows to two minutes, and
// would keep a long run from a driver that is back. A call whose delivery is
// unknown is never repeated.
class ZorPtzDriverClient final : public DriverClient {
 public:
  // Long enough for a slow reset; a healthy driver answers in milliseconds.
  static constexpr std::chrono::milliseconds kDefaultCallTimeout =
      std::chrono::seconds(60);
  // How long a call waits for a driver that closed the connection to accept
  // a new one: long enough for a driver that restarts.
  static constexpr std::chrono::milliseconds kReconnectWait =
      std::chrono::seconds(1);

  // The driver at `target`. A call in flight is cancelled when
  // `interruption` says so (it may be null), and then fails like any other
  // call.
  explicit ZorPtzDriverClient(
      std::string target,
      std::chrono::milliseconds call_timeout = kDefaultCallTimeout,
      Interruption* interruption = nullptr);

  void set_call_timeout(std::chrono::milliseconds timeout) override {
    call_timeout_ = timeout;
  }

  CallResult zmcPan(zmcentry::Direction direction) override;
  CallResult zmcTilt(zmcentry::Direction direction) override;
  CallResult zmcZoom(zmcentry::Direction direction) override;
  CallResult zmcLight(bool on) override;
  CallResult zmcReset(bool dummy) override;

  // gRPC could not start its threads, and would end no call at its deadline.
  [[nodiscard]] std::optional<std::string> Unusable() override;

  // One stop request for each axis of `axes`, all on the wire before any
  // reply is read, so that a reply that crashes this process (gRPC aborts
  // on one without a status) cannot keep the other stops from the driver.
  // Each is bounded by the call timeout. Returns, in axis order, each stop's
  // failure line without its newline, or "" when the stop succeeded.
  std::vector<std::pair<Axis, std::string>> StopTogether(AxisSet axes);

  // Waits up to `limit` for the driver to accept a connection, trying again
  // every kConnectRetry. True once it has; false when `limit` passed first
  // (and the first attempt failed) or a signal ended the wait.
  bool AwaitDriver(std::chrono::nanoseconds limit) override;

 private:
  using Stub = zmcentry::ZorPtzDriverEntry::Stub;
  template <typename Request>
  using BlockingCall = grpc::Status (Stub::*)(grpc::ClientContext*,
                                              const Request&,
                                              zmcentry::ZmcCommonReply*);
  using Clock = std::chrono::steady_clock;

  // The channel the calls go out on, with its stub.
  struct Connection {
    std::shared_ptr<grpc::Channel> channel;
    std::shared_ptr<Stub> stub;
  };

  // How often a wait for the driver tries to connect (gRPC's own backoff
  // starts at a second), and so how soon after the driver listens the wait
  // ends, and how soon a signal ends it.
  static constexpr std::chrono::milliseconds kConnectRetry{25};
  // How long a wait lets its first attempt to connect take at most, however
  // short its own limit: a driver that listens answers at once.
  static constexpr std::chrono::milliseconds kFirstAttempt{1000};
  // A connection idle for less than this carried a call a moment ago.
  static constexpr std::chrono::milliseconds kIdleBeforeCheck{1};

  template <typename Request>
  CallResult Call(BlockingCall<Request> call, const Request& request);
  // The connection for the next call, made afresh after a call that found
  // no driver.
  Connection Current();
  // Before a call: notices a connection that the driver closed and waits
  // for a new one, until `deadline` at most.
  void PrepareConnection(const Connection& connection,
                         Clock::time_point deadline);
  bool AwaitConnection(const Connection& connection,
                       Clock::time_point deadline);

  const std::string target_;
  std::atomic<std::chrono::milliseconds> call_timeout_;
  Interruption* interruption_;
  std::mutex mutex_;  // guards what follows
  Connection connection_;
  bool fresh_connection_needed_ = false;
  // Whether the last call or wait left a connection open, and when.
  bool connected_ = false;
  Clock::time_point last_used_;
};

// A plaintext channel to the driver at `target`, never through a proxy,
// whatever http_proxy, https_proxy or grpc_proxy say: the driver is on this
// machine, where a proxy would not reach it. Its connections are its own,
// not shared with another channel to the same driver. "localhost" is the
// loopback interface, reached without a name resolver (see
// LoopbackAddresses), while the requests still name `target` as their
// authority.
std::shared_ptr<grpc::Channel> DriverChannel(const std::string& target);

// The addresses that stand for "localhost:PORT" (in any case) in gRPC's own
// words: ::1, then 127.0.0.1 as an IPv4-mapped address, which gRPC reaches
// through an IPv4 socket where IPv6 is missing. The name means the loopback
// interface (RFC 6761): there is nothing to look up, and a root without
// /etc/hosts, where a resolver finds no "localhost", still reaches its
// driver. Any other target is returned as it is.
std::string LoopbackAddresses(const std::string& target);

}  // namespace ptzctl

#endif  // PTZCTL_CLIENT_H_
