#ifndef PTZCTL_TESTS_H2_DRIVER_H_
#define PTZCTL_TESTS_H2_DRIVER_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// One HTTP/2 header field.
using Header = std::pair<std::string, std::string>;

// The HTTP/2 frames that answer one gRPC call. Anything goes here, also what
// no gRPC server sends: trailers without grpc-status, or header values with
// control characters.
struct H2Answer {
  std::vector<Header> headers = {{":status", "200"},
                                 {"content-type", "application/grpc"}};
  // gRPC's length-prefixed message: a ZmcCommonReply with `state` true.
  std::string body = std::string("\x00\x00\x00\x00\x02\x08\x01", 7);
  std::vector<Header> trailers = {{"grpc-status", "0"}};
  // Headers only, with END_STREAM: no body and no trailers.
  bool trailers_only = false;
  // No answer: the connection closes as soon as the request is in, as when
  // the driver crashes while it carries out the call.
  bool hang_up = false;
};

// A driver that speaks HTTP/2 itself (through nghttp2) instead of through a
// gRPC server, so that a test can make it answer in ways a gRPC server never
// would. Every call is answered with H2Answer{} unless `answers` has an entry
// for its method name and request ("zmcPan:\x08\x01", a stop), or else for
// its method name ("zmcPan").
class H2Driver {
 public:
  struct Call {
    std::string method;   // "zmcPan"
    std::string request;  // the message's bytes, without gRPC's prefix
  };

  // Listens at 127.0.0.1:`port` (0 picks a free port); false, with the
  // reason, when it cannot.
  bool Start(int port, std::map<std::string, H2Answer> answers,
             std::string* error);
  ~H2Driver();

  [[nodiscard]] int port() const { return port_; }
  // The calls whose request has arrived, in arrival order.
  [[nodiscard]] std::vector<Call> calls() const;

 private:
  class Connection;
  void Accept();
  void Record(Call call);

  std::map<std::string, H2Answer> answers_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::thread accepter_;
  std::vector<std::thread> connections_;  // one thread per connection
};

// A connection to 127.0.0.1:`port` that has begun a zmcPan call, headers and
// all, and will never send its request. Returns the socket, or -1.
int OpenUnfinishedCall(int port);

}  // namespace testing_support

#endif  // PTZCTL_TESTS_H2_DRIVER_H_
