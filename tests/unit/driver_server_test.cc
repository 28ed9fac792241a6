// The simulated driver service through a real channel, with the generated
// stub, so that it is also reached with requests that ptzctl never sends.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver_service.h"
#include "h2_driver.h"
#include "listener.h"
#include "recording_driver.h"

namespace ptzsim {
namespace {

using zmcentry::MoveRequest;
using zmcentry::ZmcCommonReply;

// Each test calls Start itself, so that it can choose the faults before the driver runs. The stub
// is declared after the driver and is therefore destroyed first, while the server it talks to
// still exists.
class DriverServerTest : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros can only leave a function that returns nothing.
  void Start(Faults faults = {}) {
    std::string error;
    // Port 0 lets the system pick a free port, so tests that run at the same time do not collide.
    // The number is known only once the driver has started, which is why the channel is made
    // afterwards.
    ASSERT_TRUE(driver_.Start("127.0.0.1:0", std::move(faults), &error))
        << error;
    stub_ = zmcentry::ZorPtzDriverEntry::NewStub(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(driver_.port()),
                            grpc::InsecureChannelCredentials()));
  }

  // The direction is a plain int so that a test can send numbers the enum does not name, such as 3
  // or -1; the cast passes them on unchanged. The context is local because a ClientContext serves
  // one call only.
  grpc::Status Pan(int direction, ZmcCommonReply* reply) {
    grpc::ClientContext context;
    MoveRequest request;
    request.set_direction(static_cast<zmcentry::Direction>(direction));
    return stub_->zmcPan(&context, request, reply);
  }

  testing_support::RecordingDriver driver_;
  std::unique_ptr<zmcentry::ZorPtzDriverEntry::Stub> stub_;
};

// A refusal is a false state in a reply whose gRPC status is still OK. The valid direction, 2,
// comes last: sent first, it would have the pan moving already, and the record of -1 could not
// show that a refused request leaves it stopped.
TEST_F(DriverServerTest, ARequestItCannotCarryOutRepliesFalse) {
  Start();
  for (int direction : {3, -1, 2}) {
    ZmcCommonReply reply;
    ASSERT_TRUE(Pan(direction, &reply).ok()) << direction;
    EXPECT_EQ(reply.state(), direction == 2) << direction;
  }
  // Read without waiting, which relies on a call being recorded by the time the client has its
  // reply.
  const std::vector<CallRecord> calls = driver_.calls();
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[0].value, 3);
  // One tag byte and a ten-byte varint: protobuf extends a negative enum value to 64 bits, and 64
  // bits at 7 per byte take ten bytes.
  EXPECT_EQ(calls[1].request.size(), 11U);  // a negative enum value
  EXPECT_EQ(calls[1].unit.axes[SimulatedUnit::kPan].motion,
            SimulatedUnit::Motion::kStopped);
  EXPECT_EQ(calls[2].unit.axes[SimulatedUnit::kPan].motion,
            SimulatedUnit::Motion::kPositive);
}

TEST_F(DriverServerTest, FocusIsServedThoughPtzctlNeverSendsIt) {
  Start();
  grpc::ClientContext context;
  zmcentry::SintRequest request;
  request.set_multi(-64);
  ZmcCommonReply reply;
  ASSERT_TRUE(stub_->zmcFocus(&context, request, &reply).ok());
  EXPECT_TRUE(reply.state());
  const std::vector<CallRecord> calls = driver_.calls();
  ASSERT_EQ(calls.size(), 1U);
  // Field 1 as a varint has the tag 0x08. A sint64 is zigzag coded, so -64 becomes 2 * 64 - 1 =
  // 127, or 0x7f, in a single byte.
  EXPECT_EQ(calls[0].request, "\x08\x7f");
  EXPECT_EQ(calls[0].value, -64);
  EXPECT_EQ(calls[0].unit.focus, SimulatedUnit::kFocusMin);
}

TEST_F(DriverServerTest, InjectedFaultsAndWhatTheUnitDoesWithThem) {
  Faults faults;
  // The message is left empty to check that the client gets it empty, with no text put in its
  // place.
  faults.status[Method::kPan] =
      grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "");
  faults.no_reply.insert(Method::kTilt);
  Start(std::move(faults));

  ZmcCommonReply reply;
  const grpc::Status pan = Pan(zmcentry::posi, &reply);
  EXPECT_EQ(pan.error_code(), grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(pan.error_message(), "");

  grpc::ClientContext context;
  MoveRequest tilt;
  tilt.set_direction(zmcentry::posi);
  const grpc::Status no_reply = stub_->zmcTilt(&context, tilt, &reply);
  // The client library makes this status itself: a unary call that ends OK without a message is
  // reported as UNIMPLEMENTED with this fixed text. The driver's own record of the same call says
  // OK, as checked below.
  EXPECT_EQ(no_reply.error_code(), grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(no_reply.error_message(), "No message returned for unary request");

  const std::vector<CallRecord> calls = driver_.calls();
  ASSERT_EQ(calls.size(), 2U);
  // A status fault leaves the unit alone; a lost reply does not.
  EXPECT_FALSE(calls[0].replied);
  EXPECT_EQ(calls[0].code, grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(calls[0].unit.axes[SimulatedUnit::kPan].motion,
            SimulatedUnit::Motion::kStopped);
  EXPECT_FALSE(calls[1].replied);
  EXPECT_EQ(calls[1].code, grpc::StatusCode::OK);
  // The request is recorded even though its reply was withheld: tag 0x08, then posi, which is 2.
  EXPECT_EQ(calls[1].request, "\x08\x02");
  EXPECT_EQ(calls[1].unit.axes[SimulatedUnit::kTilt].motion,
            SimulatedUnit::Motion::kPositive);
}

// Requests as bytes on the wire, also ones that the generated classes would
// never produce or would read differently.
struct RawRequest {
  // Becomes the end of the test's name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  const char* name;
  // Built with an explicit length wherever it holds a zero byte, since a plain literal would be
  // cut off there.
  std::string bytes;
  // Empty when the bytes do not parse as a message, even if a readable field 1 came before the
  // broken part.
  std::optional<int64_t> value;  // as logged
  // The state expected in the reply, and also whether the pan is expected to move.
  bool state;
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw
// memory.
void PrintTo(const RawRequest& r, std::ostream* os) { *os << r.name; }

class RawRequestTest : public DriverServerTest,
                       public ::testing::WithParamInterface<RawRequest> {
 protected:
  // One unary call with `bytes` as the request; the reply's bytes.
  grpc::Status CallRaw(const std::string& method, const std::string& bytes,
                       std::string* reply) {
    // The generic stub sends a ByteBuffer as it stands, whereas the generated one would serialise
    // a message and so could send only canonical bytes.
    grpc::GenericStub stub(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(driver_.port()),
                            grpc::InsecureChannelCredentials()));
    grpc::ClientContext context;
    grpc::Slice slice(bytes);
    const grpc::ByteBuffer request(&slice, 1);
    grpc::ByteBuffer response;
    // The call is asynchronous and uses the context, both buffers and this promise by address.
    // Waiting on the future below keeps them all alive until the callback has run; returning
    // sooner would leave the call with dangling pointers.
    std::promise<grpc::Status> done;
    stub.UnaryCall(
        &context, method, grpc::StubOptions(), &request, &response,
        [&done](const grpc::Status& status) { done.set_value(status); });
    grpc::Status status = done.get_future().get();
    std::vector<grpc::Slice> slices;
    // The bytes are appended, so the caller passes an empty string. They stay empty for a false
    // state too, because proto3 leaves a default value off the wire.
    if (status.ok() && response.Dump(&slices).ok()) {
      for (const grpc::Slice& s : slices) {
        reply->append(reinterpret_cast<const char*>(s.begin()), s.size());
      }
    }
    return status;
  }
};

TEST_P(RawRequestTest, IsLoggedAsReceivedAndJudgedOnItsWholeValue) {
  Start();
  std::string reply;
  // The status must be OK for the malformed requests as well: they are answered with a false
  // state, not with a gRPC error.
  ASSERT_TRUE(
      CallRaw("/zmcentry.ZorPtzDriverEntry/zmcPan", GetParam().bytes, &reply)
          .ok());
  ZmcCommonReply parsed;
  ASSERT_TRUE(parsed.ParseFromString(reply));
  EXPECT_EQ(parsed.state(), GetParam().state);
  const std::vector<CallRecord> calls = driver_.calls();
  ASSERT_EQ(calls.size(), 1U);
  // Compared with the bytes that were sent. A parsed and reserialised copy would differ for the
  // padded varint, which would shrink to two bytes.
  EXPECT_EQ(calls[0].request, GetParam().bytes);
  EXPECT_EQ(calls[0].value, GetParam().value);
  EXPECT_EQ(calls[0].unit.axes[SimulatedUnit::kPan].motion,
            GetParam().state ? SimulatedUnit::Motion::kPositive
                             : SimulatedUnit::Motion::kStopped);
}

// A varint holds 7 bits a byte, lowest first. The padded 82 80 00 is 2 + 0 + 0. In TwoToThe40 five
// empty bytes shift 0x20 by 35 bits, giving 2^5 * 2^35; in TwoToThe32Plus2 the last byte, 0x10, is
// shifted by 28, giving 2^32. A tag is the field number times 8 plus the wire type: 0x0b opens a
// group of field 1, 0x0c closes it, and 0x02 names field 0, which protobuf forbids. The last three
// cases begin with a valid 08 02 and must still yield no value.
INSTANTIATE_TEST_SUITE_P(
    Encodings, RawRequestTest,
    ::testing::Values(
        RawRequest{"Canonical", "\x08\x02", 2, true},
        RawRequest{"PaddedVarint", std::string("\x08\x82\x80\x00", 4), 2, true},
        RawRequest{"LastOneWins", std::string("\x08\x00\x08\x02", 4), 2, true},
        RawRequest{"UnknownFieldKept", "\x08\x02\x10\x07", 2, true},
        // Cut to 32 bits these would read as 0 and 2.
        RawRequest{"TwoToThe40", std::string("\x08\x80\x80\x80\x80\x80\x20", 7),
                   int64_t{1} << 40, false},
        RawRequest{"TwoToThe32Plus2", "\x08\x82\x80\x80\x80\x10",
                   (int64_t{1} << 32) + 2, false},
        RawRequest{"MinusOne", "\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01",
                   -1, false},
        RawRequest{"Three", "\x08\x03", 3, false},
        RawRequest{"NotAMessage", "\x08", std::nullopt, false},
        // Fields of every other wire type are skipped: bytes, fixed64,
        // fixed32 and a group holding a field 1 of its own.
        RawRequest{"OtherFieldsSkipped",
                   std::string("\x12\x01x"
                               "\x19\x01\x02\x03\x04\x05\x06\x07\x08"
                               "\x25\x01\x02\x03\x04"
                               "\x0b\x08\x07\x0c"
                               "\x08\x02",
                               23),
                   2, true},
        RawRequest{"GroupNotClosed", "\x08\x02\x0b\x08\x01", std::nullopt,
                   false},
        RawRequest{"EndOfGroupAlone", "\x08\x02\x0c", std::nullopt, false},
        RawRequest{"FieldNumberZero", std::string("\x08\x02\x02\x00", 4),
                   std::nullopt, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// How a client gives up on a call that the driver holds, and the reason
// logged for it.
struct GivingUp {
  const char* name;
  bool by_deadline;  // else it cancels while the call is held
  // The exact text expected in the call's record.
  const char* client_gone;
};
void PrintTo(const GivingUp& g, std::ostream* os) { *os << g.name; }

class ClientGivesUpTest : public DriverServerTest,
                          public ::testing::WithParamInterface<GivingUp> {};

// The two ends see different outcomes: the client gets its own cancel or deadline status, while
// the record keeps the driver's result and notes separately that the reply was not delivered.
TEST_P(ClientGivesUpTest, TheCallIsLoggedAsNotDeliveredWithTheReason) {
  Faults faults;
  // Longer than both the 5 s deadline and the 15 s limit checked below, so a record that appears
  // in time proves that the wait was cut short.
  faults.method_delay[Method::kZoom] = std::chrono::seconds(20);
  Start(std::move(faults));
  grpc::ClientContext context;
  // Long enough for the request to arrive, and for the deadline's cancel
  // to arrive within the second that ptzsim allows for it, under emulation.
  context.set_deadline(std::chrono::system_clock::now() +
                       std::chrono::seconds(GetParam().by_deadline ? 5 : 30));
  // A second thread is needed because the zoom call blocks this one until it ends.
  std::thread canceller;
  if (!GetParam().by_deadline) {
    canceller = std::thread([this, &context] {
      // Waits until the driver holds the call; cancelling earlier could end it before it reached
      // the driver, and nothing would be recorded.
      testing_support::Eventually(
          [this] { return driver_.calls_in_flight() == 1; });
      context.TryCancel();
    });
  }
  MoveRequest zoom;
  zoom.set_direction(zmcentry::posi);
  ZmcCommonReply reply;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(stub_->zmcZoom(&context, zoom, &reply).error_code(),
            GetParam().by_deadline ? grpc::StatusCode::DEADLINE_EXCEEDED
                                   : grpc::StatusCode::CANCELLED);
  // The thread uses the context, so it must end before the context does. In the deadline case it
  // was never started and is not joinable.
  if (canceller.joinable()) canceller.join();
  // Here the client returns on its own, without a reply from the driver, so the record may come
  // later and has to be waited for.
  ASSERT_TRUE(testing_support::Eventually(
      [this] { return driver_.calls().size() == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(15))
      << "the 20 s delay went on after the client had gone";
  const CallRecord call = driver_.calls()[0];
  EXPECT_FALSE(call.replied);
  EXPECT_EQ(call.client_gone, GetParam().client_gone);
  EXPECT_EQ(call.code, grpc::StatusCode::OK);
  // What the unit did: the driver received the request.
  EXPECT_TRUE(call.state);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClientGivesUpTest,
    ::testing::Values(GivingUp{"ItsDeadlinePasses", true, "deadline exceeded"},
                      GivingUp{
                          "ItCancels", false,
                          "cancelled by the client or the connection lost"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Tests wait for "n answered, k held": a call must not count as both.
TEST(DriverServerCountTest, AnAnsweredCallIsNoLongerInFlightWhenObserved) {
  // The callback has to be handed over before Start returns the server it asks about. The pointer
  // is therefore filled in afterwards, before the first call is made, and is atomic because the
  // callback may run on another thread.
  std::atomic<DriverServer*> server_seen{nullptr};
  std::mutex mutex;
  std::vector<int> in_flight_when_observed;
  std::string error;
  // Declared after everything the callback captures, so that the server is destroyed before any of
  // it.
  const std::unique_ptr<DriverServer> server = DriverServer::Start(
      "127.0.0.1:0", {},
      [&](const CallRecord& /*call*/) {
        const std::lock_guard<std::mutex> lock(mutex);
        in_flight_when_observed.push_back(
            server_seen.load()->calls_in_flight());
      },
      &error);
  ASSERT_NE(server, nullptr) << error;
  server_seen = server.get();
  const auto stub = zmcentry::ZorPtzDriverEntry::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(server->port()),
                          grpc::InsecureChannelCredentials()));
  grpc::ClientContext context;
  MoveRequest request;
  request.set_direction(zmcentry::posi);
  ZmcCommonReply reply;
  ASSERT_TRUE(stub->zmcTilt(&context, request, &reply).ok());
  const std::lock_guard<std::mutex> lock(mutex);
  // One entry, and it is 0: the callback ran once, before the client had its reply, and the call
  // had already left the count.
  EXPECT_THAT(in_flight_when_observed, ::testing::ElementsAre(0));
}

// Whether the peer closed `fd` (end of file or an error) within `limit`,
// whatever it sent before.
bool ClosedWithin(int fd, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd readable{fd, POLLIN, 0};
    // Waits at most 100 ms at a time, so the limit is overrun by little. A timeout and an
    // interrupted poll both lead back to the check of the clock. A hang-up or an error also makes
    // poll return a positive number, though only POLLIN was asked for.
    if (poll(&readable, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // Zero is the end of the stream, and an error such as a reset connection counts as closed too.
    // Data that was read is dropped and the loop goes on, as it does when nothing was there after
    // all.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
  return false;
}

// A call whose request never arrives in full holds its connection, which
// gRPC then never sees as idle; the server closes it after the idle limit
// all the same, and no such call holds a shutdown past its deadline.
TEST(DriverServerLimitsTest, AnUnfinishedCallCannotHoldItsConnection) {
  const ServerLimits limits{std::chrono::seconds(1)};
  std::string error;
  auto server = DriverServer::Start("127.0.0.1:0", {}, nullptr, &error, limits);
  ASSERT_NE(server, nullptr) << error;
  // Taken before the connection is opened, so the time measured cannot come out shorter than the
  // connection's real life.
  const auto opened = std::chrono::steady_clock::now();
  const int stuck = testing_support::OpenUnfinishedCall(server->port());
  ASSERT_GE(stuck, 0);
  EXPECT_TRUE(ClosedWithin(stuck, std::chrono::seconds(60)));
  // Closing too early would be wrong as well: the connection must have lasted at least the 1 s
  // idle limit.
  EXPECT_GE(std::chrono::steady_clock::now() - opened, limits.connection_idle);
  close(stuck);

  const int another = testing_support::OpenUnfinishedCall(server->port());
  ASSERT_GE(another, 0);
  ASSERT_TRUE(testing_support::Eventually(
      [&] { return server->last_activity() > opened; }));
  // The deadline is the present moment, so the unfinished call is given no time to complete.
  server->Shutdown(std::chrono::system_clock::now());
  EXPECT_TRUE(ClosedWithin(another, std::chrono::seconds(60)));
  close(another);
}

TEST_F(DriverServerTest, ATakenAddressIsRefusedNamingIt) {
  Start();
  const std::string port = std::to_string(driver_.port());
  // Both spellings must give the same error, which names the numeric address that was taken and
  // not the name that was asked for.
  for (const std::string& address :
       {"127.0.0.1:" + port, "localhost:" + port}) {
    std::string error;
    EXPECT_EQ(DriverServer::Start(address, {}, nullptr, &error), nullptr)
        << address;
    EXPECT_EQ(error,
              "cannot listen at 127.0.0.1:" + port + ": Address already in use")
        << address;
  }
}

TEST_F(DriverServerTest, ATakenIpv6LoopbackIsRefusedForLocalhost) {
  testing_support::RecordingDriver ipv6;
  std::string error;
  // A machine without an IPv6 loopback cannot set up this case, so the test is skipped there.
  if (!ipv6.Start("[::1]:0", {}, &error)) {
    GTEST_SKIP() << "no IPv6 loopback here: " << error;
  }
  const std::string port = std::to_string(ipv6.port());
  EXPECT_EQ(DriverServer::Start("localhost:" + port, {}, nullptr, &error),
            nullptr);
  EXPECT_EQ(error,
            "cannot listen at [::1]:" + port + ": Address already in use");
}

// Small replies must leave at once: without TCP_NODELAY every reply after
// the first waits for the client's delayed acknowledgement (40 ms).
TEST(ListenerTest, HandsOverConnectionsWithTheirPeerAndNoDelay) {
  std::string error;
  std::unique_ptr<Listener> listener = Listener::Open("127.0.0.1:0", &error);
  ASSERT_NE(listener, nullptr) << error;
  std::promise<std::pair<int, std::string>> handed;
  // The callback owns the descriptor it is given. It reads the option before closing it, since
  // afterwards the number would no longer refer to this connection. The promise can be set only
  // once, which suits the single connection made here.
  listener->Start([&handed](int fd, std::string peer) {
    int no_delay = 0;
    socklen_t length = sizeof no_delay;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length);
    close(fd);
    handed.set_value({no_delay, std::move(peer)});
  });
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(listener->port()));
  ASSERT_EQ(
      connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address),
      0);
  // The system chose the client's port during connect, so it has to be asked for; it is the port
  // the listener should report as the peer's.
  sockaddr_in local{};
  socklen_t local_length = sizeof local;
  getsockname(client, reinterpret_cast<sockaddr*>(&local), &local_length);
  const auto [no_delay, peer] = handed.get_future().get();
  EXPECT_EQ(no_delay, 1);
  EXPECT_EQ(peer, "ipv4:127.0.0.1:" + std::to_string(ntohs(local.sin_port)));
  close(client);
}

// accept fails for good on a listening socket that has been shut down.
TEST(ListenerTest, AFailureToAcceptIsReportedWithItsCause) {
  std::string error;
  std::unique_ptr<Listener> listener = Listener::Open("127.0.0.1:0", &error);
  ASSERT_NE(listener, nullptr) << error;
  // Guards the cause, which the failure callback may write on another thread while this one polls
  // for it.
  std::mutex mutex;
  std::string cause;
  listener->Start([](int fd, const std::string& /*peer*/) { close(fd); },
                  [&](const std::string& why) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    cause = why;
                  });
  // The listening socket is the one bound to the listener's port.
  for (int fd = 3; fd < 1024; ++fd) {
    // Descriptors 0 to 2 are the standard streams, so the search starts at 3. On numbers that are
    // closed or not sockets, getsockname fails and they are passed over.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    int listening = 0;
    socklen_t flag_length = sizeof listening;
    // An accepted connection would share the listener's local port, so SO_ACCEPTCONN is needed to
    // pick out the socket that listens.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0 &&
        ntohs(bound.sin_port) == listener->port() &&
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) ==
            0 &&
        listening) {
      // On Linux this makes accept fail with EINVAL, whose text is the "Invalid argument" expected
      // below. The descriptor stays open, so its number cannot be reused under the listener.
      shutdown(fd, SHUT_RD);
    }
  }
  ASSERT_TRUE(testing_support::Eventually([&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return !cause.empty();
  }));
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(cause, "accept: Invalid argument");
}

TEST(ListenNameTest, LocalhostIsBothLoopbacksWhateverTheHostsFileSays) {
  std::string error;
  const auto addresses = ResolveListenName("localhost:48057", &error);
  ASSERT_TRUE(addresses) << error;
  std::vector<std::string> texts;
  for (const SocketAddress& address : *addresses)
    texts.push_back(address.Text());
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "127.0.0.1:48057");
  // The IPv6 loopback may be absent, but when present it must come second, after the IPv4 one.
  if (texts.size() > 1) {
    EXPECT_EQ(texts[1], "[::1]:48057");
  }
  EXPECT_LE(texts.size(), 2U);
}

TEST(ListenNameTest, AcceptsAddressesAndRefusesTheRestWithAReason) {
  // The name given and the text it comes back as. Port 0 is allowed here, and leading zeros are
  // dropped with the port still read as decimal: 00080 is 80.
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"127.0.0.1:5000", "127.0.0.1:5000"}, {"0.0.0.0:0", "0.0.0.0:0"},
      {"[::1]:65535", "[::1]:65535"},       {"[::]:1", "[::]:1"},
      {"127.0.0.1:00080", "127.0.0.1:80"},
  };
  for (const auto& [name, text] : accepted) {
    std::string error;
    const auto addresses = ResolveListenName(name, &error);
    ASSERT_TRUE(addresses) << name << ": " << error;
    ASSERT_EQ(addresses->size(), 1U) << name;
    EXPECT_EQ(addresses->front().Text(), text);
  }
  // The ports include the first value past the range, 65536, and forms that a lenient number
  // parser might take, such as -1 and 0x50. Without brackets, ::1:5000 could be an address in its
  // entirety. In the last case the escape character must appear in the message as the four visible
  // characters \x1b.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"localhost:70000", "the port must be 1 to 65535"},
      {"localhost:65536", "the port must be 1 to 65535"},
      {"localhost:", "the port must be 1 to 65535"},
      {"localhost:-1", "the port must be 1 to 65535"},
      {"localhost:0x50", "the port must be 1 to 65535"},
      {"localhost", ": no port"},
      {":5000", ": no host"},
      {"::1:5000", "an IPv6 address goes in brackets"},
      {"[::1", ": not [IPV6-ADDRESS]:PORT"},
      {"[::1]5000", ": not [IPV6-ADDRESS]:PORT"},
      {"[127.0.0.1]:5000", "is not an IPv6 address"},
      {"localhost:1\x1b", R"("localhost:1\x1b")"},
  };
  for (const auto& [name, reason] : refused) {
    std::string error;
    EXPECT_FALSE(ResolveListenName(name, &error)) << name;
    // Only a part of the message is compared, so its other wording can change without breaking the
    // test.
    EXPECT_THAT(error, ::testing::HasSubstr(reason)) << name;
  }
}

}  // namespace
}  // namespace ptzsim
