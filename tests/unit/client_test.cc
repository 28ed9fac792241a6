// ZorPtzDriverClient against the simulated driver service on loopback.
#include "client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver_service.h"
#include "failure_line.h"
#include "recording_driver.h"

namespace {

using ptzctl::ZorPtzDriverClient;
using ptzsim::CallRecord;
using ptzsim::Faults;
using ptzsim::Method;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fixture for a real client talking over loopback to a recording driver. StartDriver has to run
// before MakeClient, because target_ stays empty until the driver has its port. Faults are handed
// over at the start, so a test fills them in completely first and then moves them in.
class ClientTest : public ::testing::Test {
 protected:
  void StartDriver(Faults faults = {}) {
    std::string error;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    // ASSERT_TRUE returns from this helper alone; the body of the test that called it goes on.
    ASSERT_TRUE(driver_.Start("127.0.0.1:0", std::move(faults), &error))
        << error;
    target_ = "127.0.0.1:" + std::to_string(driver_.port());
  }

  ZorPtzDriverClient MakeClient(std::chrono::milliseconds timeout =
                                    ZorPtzDriverClient::kDefaultCallTimeout) {
    return ZorPtzDriverClient(target_, timeout);
  }

  // Runs `call` of a client and returns the failure line a run reports for
  // it ("" when it succeeded), and its state in `state`, failing the test if
  // the client printed anything itself.
  template <typename Call>
  static std::string Printed(Call call, std::optional<bool>* state = nullptr) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Exactly one call runs between the captures. GoogleTest allows one capture of each stream at
    // a time, so the callable must not capture output itself, and both streams have to be fetched
    // afterwards to restore them.
    const ptzctl::CallResult result = call();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The state is handed out for failures too, so a test can check that a failed call left it
    // empty rather than false.
    if (state != nullptr) *state = result.state;
    return result.code == 0 ? std::string()
                            : ptzctl::FailureLine(result.code, result.message);
  }

  testing_support::RecordingDriver driver_;
  std::string target_;
};

TEST_F(ClientTest, EachOperationSendsItsRequestAndReturnsTheState) {
  StartDriver();
  ZorPtzDriverClient client = MakeClient();
  EXPECT_EQ(client.zmcPan(zmcentry::posi).state, true);
  EXPECT_EQ(client.zmcTilt(zmcentry::nega).state, true);
  EXPECT_EQ(client.zmcZoom(zmcentry::stop).state, true);
  EXPECT_EQ(client.zmcLight(false).state, true);
  EXPECT_EQ(client.zmcReset(true).state, true);

  const std::vector<CallRecord> calls = driver_.calls();
  // The loop below indexes calls by position, so a wrong count has to end the test here.
  ASSERT_EQ(calls.size(), 5U);
  // The requests are compared as protobuf wire bytes. 0x08 is the tag of field 1 as a varint, (1
  // << 3) | 0, and the next byte is its value: posi is 2, stop and true are 1. proto3 leaves out a
  // field that holds its default, so nega and false make an empty request.
  const std::vector<std::pair<Method, std::string>> expected = {
      {Method::kPan, "\x08\x02"},
      {Method::kTilt, ""},
      {Method::kZoom, "\x08\x01"},
      {Method::kLight, ""},
      {Method::kReset, "\x08\x01"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(calls[i].method, expected[i].first) << i;
    EXPECT_EQ(calls[i].request, expected[i].second) << i;
  }
}

// "localhost" is the loopback interface, reached without a resolver: a
// driver listening on either of its addresses is found, and is asked for
// "localhost" as the client was.
TEST_F(ClientTest, LocalhostIsEitherLoopbackAddressAndStaysTheAuthority) {
  for (const char* address : {"127.0.0.1:0", "[::1]:0"}) {
    testing_support::RecordingDriver driver;
    std::string error;
    if (!driver.Start(address, {}, &error)) {
      EXPECT_THAT(address, StartsWith("[::1]")) << error;  // no IPv6 here
      continue;
    }
    const std::string target = "localhost:" + std::to_string(driver.port());
    ZorPtzDriverClient client(target, std::chrono::seconds(20));
    EXPECT_EQ(client.zmcPan(zmcentry::posi).state, true) << address;
    ASSERT_EQ(driver.calls().size(), 1U) << address;
    // The authority is the name with its port, not the numeric address that the connection went
    // to.
    EXPECT_EQ(driver.calls()[0].authority, target) << address;
  }
}

TEST(LoopbackAddressesTest, OnlyLocalhostWithAPortIsMapped) {
  EXPECT_EQ(ptzctl::LoopbackAddresses("localhost:48057"),
            "ipv6:[::1]:48057,[::ffff:127.0.0.1]:48057");
  EXPECT_EQ(ptzctl::LoopbackAddresses("LocalHost:1"),
            "ipv6:[::1]:1,[::ffff:127.0.0.1]:1");
  // A missing, empty or non-numeric port, a longer host name, or a scheme in front each leaves the
  // target as it was given.
  for (const char* kept :
       {"127.0.0.1:48057", "localhost", "localhost:", "localhost:48057x",
        "localhost.example:1", "dns:///localhost:48057", "unix:/run/x"}) {
    EXPECT_EQ(ptzctl::LoopbackAddresses(kept), kept);
  }
}

TEST_F(ClientTest, AFailedCallPrintsOneLineAndTheNextCallStillRuns) {
  Faults faults;
  faults.status[Method::kPan] =
      grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "driver busy");
  faults.status[Method::kTilt] = grpc::Status(grpc::StatusCode::INTERNAL, "");
  faults.status[Method::kReset] =
      grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "");
  StartDriver(std::move(faults));
  ZorPtzDriverClient client = MakeClient();

  std::optional<bool> pan;
  // FAILED_PRECONDITION is status code 9, and the line is the code, a colon, a space and the
  // message.
  EXPECT_EQ(Printed([&] { return client.zmcPan(zmcentry::posi); }, &pan),
            "9: driver busy\n");
  EXPECT_FALSE(pan.has_value());
  // An empty message still leaves the separator and the newline, so a reader of the output can
  // split each line the same way.
  EXPECT_EQ(Printed([&] { return client.zmcTilt(zmcentry::posi); }), "13: \n");
  EXPECT_EQ(Printed([&] { return client.zmcReset(true); }), "12: \n");
  // The same client goes on working after failures.
  std::optional<bool> light;
  EXPECT_EQ(Printed([&] { return client.zmcLight(true); }, &light), "");
  EXPECT_EQ(light, true);
  // Three failed calls and one good one make four records: each call reached the driver once and
  // none was repeated.
  EXPECT_EQ(driver_.calls().size(), 4U);
}

TEST_F(ClientTest, AReplyMissingDespiteStatusZeroIsCode12) {
  Faults faults;
  faults.no_reply.insert(Method::kZoom);
  StartDriver(std::move(faults));
  ZorPtzDriverClient client = MakeClient();
  std::optional<bool> zoom;
  EXPECT_EQ(Printed([&] { return client.zmcZoom(zmcentry::posi); }, &zoom),
            "12: No message returned for unary request\n");
  EXPECT_FALSE(zoom.has_value());
  const std::vector<CallRecord> calls = driver_.calls();
  ASSERT_EQ(calls.size(), 1U);
  // The request did arrive, 0x08 0x02 for posi, so the failure concerns the reply alone.
  EXPECT_EQ(calls[0].request, "\x08\x02");
  EXPECT_EQ(client.zmcPan(zmcentry::posi).state, true);
}

TEST_F(ClientTest, NothingListeningIsCode14EveryTime) {
  StartDriver();
  // target_ was set when the driver started and keeps its port after the stop.
  driver_.Stop();  // the port is free now, and nobody listens on it
  ZorPtzDriverClient client = MakeClient();
  // The second attempt may fall into gRPC's wait before it connects again, and has to give the
  // same kind of line as the first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<bool> pan;
    const std::string line =
        Printed([&] { return client.zmcPan(zmcentry::posi); }, &pan);
    EXPECT_FALSE(pan.has_value());
    EXPECT_THAT(line, StartsWith("14: "));
    EXPECT_THAT(line, HasSubstr("failed to connect to all addresses"));
    // The first newline is also the last character, so gRPC's long message has not been split over
    // several lines.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
  }
}

TEST_F(ClientTest, ACallThatOutlivesItsDeadlineIsCode4) {
  Faults faults;
  // The delay is far longer than the client's 200 ms, so the deadline is what ends the call.
  faults.delay = std::chrono::seconds(30);
  StartDriver(std::move(faults));
  ZorPtzDriverClient client = MakeClient(std::chrono::milliseconds(200));
  std::optional<bool> pan;
  EXPECT_EQ(Printed([&] { return client.zmcPan(zmcentry::posi); }, &pan),
            "4: Deadline Exceeded\n");
  EXPECT_FALSE(pan.has_value());
}

}  // namespace
