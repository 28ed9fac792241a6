// ZorPtzDriverClient when the driver misbehaves: it must report each failure
// in one line, in bounded time, and keep working.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "client.h"
#include "driver_service.h"
#include "failure_line.h"
#include "h2_driver.h"
#include "recording_driver.h"

namespace {

using ptzctl::ZorPtzDriverClient;
using ptzsim::Faults;
using ptzsim::Method;
using ::testing::MatchesRegex;

// Runs `call` of a client and returns the failure line a run reports for
// it ("" when it succeeded), and its state in `state`, failing the test if
// the client printed anything itself.
template <typename Call>
std::string Printed(Call call, std::optional<bool>* state = nullptr) {
  ::testing::internal::CaptureStdout();
  const ptzctl::CallResult result = call();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  if (state != nullptr) *state = result.state;
  return result.code == 0 ? std::string()
                          : ptzctl::FailureLine(result.code, result.message);
}

ZorPtzDriverClient ClientFor(int port,
                             std::chrono::milliseconds timeout =
                                 ZorPtzDriverClient::kDefaultCallTimeout) {
  return ZorPtzDriverClient("127.0.0.1:" + std::to_string(port), timeout);
}

// A driver at `address`, or a failed test.
std::unique_ptr<testing_support::RecordingDriver> StartDriver(
    const std::string& address, Faults faults = {}) {
  auto driver = std::make_unique<testing_support::RecordingDriver>();
  std::string error;
  EXPECT_TRUE(driver->Start(address, std::move(faults), &error)) << error;
  return driver;
}

// A TCP peer on loopback that is not a gRPC service: it accepts connections
// and then either stays silent or sends `reply` and keeps the connection open.
class RawPeer {
 public:
  explicit RawPeer(std::string reply = "") : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(address.sin_port);
    if (!reply_.empty()) {
      accepter_ = std::thread([this] {
        while (true) {
          const int connection = accept(fd_, nullptr, nullptr);
          if (connection < 0 || stopping_) break;
          // The write may fail once the client has given up; that is fine.
          (void)!write(connection, reply_.data(), reply_.size());
          connections_.push_back(connection);
        }
      });
    }
  }
  ~RawPeer() {
    stopping_ = true;
    shutdown(fd_, SHUT_RDWR);
    if (accepter_.joinable()) accepter_.join();
    for (int connection : connections_) close(connection);
    close(fd_);
  }
  [[nodiscard]] int port() const { return port_; }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::vector<int> connections_;
  std::thread accepter_;
};

TEST(ClientFaultsTest, ADriverKilledBetweenCallsAndStartedAgain) {
  auto server = StartDriver("127.0.0.1:0");
  const int port = server->port();
  ZorPtzDriverClient client = ClientFor(port);
  EXPECT_EQ(client.zmcPan(zmcentry::posi).state, true);

  server.reset();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_THAT(Printed([&] { return client.zmcTilt(zmcentry::posi); }),
              MatchesRegex("14: [^\n]*\n"));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30))
      << "a lost driver must be reported at once, not at the 60 s deadline";

  // gRPC waits a second or so before it connects again; calls made meanwhile
  // fail with 14 at once. The restarted driver must be reached after that.
  server = StartDriver("127.0.0.1:" + std::to_string(port));
  std::optional<bool> reply;
  for (int attempt = 0; attempt < 50 && !reply; ++attempt) {
    const std::string printed =
        Printed([&] { return client.zmcZoom(zmcentry::stop); }, &reply);
    if (!reply) {
      EXPECT_THAT(printed, MatchesRegex("14: [^\n]*\n"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  EXPECT_EQ(reply, true);
}

// gRPC's own backoff between attempts to connect grows with the outage (to
// two minutes): a client that has seen calls fail for seconds must still
// reach a driver that is back at its next call.
TEST(ClientFaultsTest, AfterALongOutageTheNextCallFindsTheDriverBack) {
  auto server = StartDriver("127.0.0.1:0");
  const int port = server->port();
  ZorPtzDriverClient client = ClientFor(port);
  EXPECT_EQ(client.zmcPan(zmcentry::posi).state, true);
  server.reset();
  const auto outage_end =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int failed = 0;
  while (std::chrono::steady_clock::now() < outage_end) {
    const ptzctl::CallResult result = client.zmcLight(true);
    EXPECT_EQ(result.code, 14) << result.message;
    EXPECT_TRUE(result.transport_failed) << result.message;
    ++failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_GE(failed, 2);
  server = StartDriver("127.0.0.1:" + std::to_string(port));
  const ptzctl::CallResult back = client.zmcLight(false);
  EXPECT_EQ(back.state, true) << back.code << ": " << back.message;
  ASSERT_EQ(server->calls().size(), 1U);
}

// Code 14 that the driver sends itself is its answer: the connection
// stands, and the failure is not the transport's.
TEST(ClientFaultsTest, ADriversOwnCode14IsNotATransportFailure) {
  Faults faults;
  faults.status[Method::kLight] =
      grpc::Status(grpc::StatusCode::UNAVAILABLE, "lamp broken");
  auto server = StartDriver("127.0.0.1:0", std::move(faults));
  ZorPtzDriverClient client = ClientFor(server->port());
  const ptzctl::CallResult light = client.zmcLight(true);
  EXPECT_EQ(light.code, 14);
  EXPECT_EQ(light.message, "lamp broken");
  EXPECT_FALSE(light.transport_failed);
  EXPECT_EQ(client.zmcPan(zmcentry::posi).state, true);
}

TEST(ClientFaultsTest, APeerThatNeverSpeaksEndsAtTheDeadline) {
  RawPeer silent;
  ZorPtzDriverClient client =
      ClientFor(silent.port(), std::chrono::milliseconds(300));
  std::optional<bool> reply;
  EXPECT_EQ(Printed([&] { return client.zmcPan(zmcentry::posi); }, &reply),
            "4: Deadline Exceeded\n");
  EXPECT_FALSE(reply.has_value());
}

TEST(ClientFaultsTest, APeerThatSendsGarbageIsOneFailureLine) {
  RawPeer garbage(
      "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n\x01\xff");
  ZorPtzDriverClient client =
      ClientFor(garbage.port(), std::chrono::seconds(5));
  for (int call = 0; call < 2; ++call) {
    std::optional<bool> reply;
    const std::string printed =
        Printed([&] { return client.zmcLight(true); }, &reply);
    EXPECT_FALSE(reply.has_value());
    EXPECT_THAT(printed, MatchesRegex("(1[0-6]|[1-9]): [^\n]*\n"));
    EXPECT_THAT(printed, ::testing::Not(::testing::StartsWith("4:")))
        << "garbage must end the call, not the deadline";
  }
}

// A driver whose reply carries more than gRPC accepts by default (4 MiB): a
// test double, since no well-behaved driver sends it.
class OversizedReplyService final
    : public zmcentry::ZorPtzDriverEntry::Service {
  grpc::Status zmcReset(grpc::ServerContext*, const zmcentry::ZmcNullRequest*,
                        zmcentry::ZmcCommonReply* reply) override {
    // A field the schema does not name (2, length-delimited), which the
    // message keeps when it parses it.
    std::string extra;
    {
      google::protobuf::io::StringOutputStream stream(&extra);
      google::protobuf::io::CodedOutputStream coded(&stream);
      const std::string payload(5 << 20, 'x');
      coded.WriteTag((2 << 3) | 2);
      coded.WriteVarint32(static_cast<uint32_t>(payload.size()));
      coded.WriteString(payload);
    }
    if (!reply->ParseFromString(extra)) return grpc::Status::CANCELLED;
    reply->set_state(true);
    return grpc::Status::OK;
  }
};

TEST(ClientFaultsTest, AReplyLargerThanTheLimitIsRefused) {
  OversizedReplyService service;
  int port = 0;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(),
                           &port);
  builder.RegisterService(&service);
  const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  ASSERT_NE(server, nullptr);
  ZorPtzDriverClient client = ClientFor(port);
  std::optional<bool> reply;
  EXPECT_THAT(Printed([&] { return client.zmcReset(true); }, &reply),
              MatchesRegex("8: [^\n]*larger than max[^\n]*\n"));
  EXPECT_FALSE(reply.has_value());
  server->Shutdown();
}

TEST(ClientFaultsTest, AStatusMessageIsOneLine) {
  // Control characters are escaped; bytes that are not UTF-8 pass unchanged.
  const std::string message =
      std::string("tilt\tjammed\x01\x7f\xff\xfe ") + "\xc3\x28" + "\r";
  Faults faults;
  faults.status[Method::kTilt] =
      grpc::Status(grpc::StatusCode::ABORTED, message);
  auto server = StartDriver("127.0.0.1:0", std::move(faults));
  ZorPtzDriverClient client = ClientFor(server->port());
  EXPECT_EQ(Printed([&] { return client.zmcTilt(zmcentry::nega); }),
            "10: tilt\\tjammed\\x01\\x7f\xff\xfe \xc3\x28\\r\n");
  EXPECT_EQ(client.zmcPan(zmcentry::nega).state, true);
}

// A driver that goes away while it carries out a call may have moved the
// unit: the call fails, and is not sent again on the next connection. The
// calls after it reach the driver once it takes a connection again (gRPC
// may fail them with 14 until it has connected again).
TEST(ClientFaultsTest, ACallCutOffInFlightIsNeverSentAgain) {
  testing_support::H2Answer hang_up;
  hang_up.hang_up = true;
  testing_support::H2Driver driver;
  std::string error;
  ASSERT_TRUE(driver.Start(0, {{"zmcPan", hang_up}}, &error)) << error;
  ZorPtzDriverClient client = ClientFor(driver.port());
  EXPECT_EQ(client.zmcTilt(zmcentry::posi).state, true);  // a connection in use
  const ptzctl::CallResult cut_off = client.zmcPan(zmcentry::posi);
  EXPECT_EQ(cut_off.state, std::nullopt);
  EXPECT_EQ(cut_off.code, 14) << cut_off.message;
  EXPECT_TRUE(cut_off.transport_failed);
  std::optional<bool> zoom;
  for (int attempt = 0; attempt < 50 && !zoom; ++attempt) {
    zoom = client.zmcZoom(zmcentry::stop).state;
    if (!zoom) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(zoom, true);
  std::vector<std::string> methods;
  for (const auto& call : driver.calls()) methods.push_back(call.method);
  EXPECT_THAT(methods, ::testing::ElementsAre("zmcTilt", "zmcPan", "zmcZoom"))
      << "the call cut off, once";
}

}  // namespace
