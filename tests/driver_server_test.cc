// The simulated driver service through a real channel, with the generated
// stub, so that it is also reached with requests that ptzctl never sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver_service.h"
#include "recording_driver.h"

namespace ptzsim {
namespace {

using zmcentry::MoveRequest;
using zmcentry::ZmcCommonReply;

// Sends requests to a RecordingDriver over loopback and compares what the client sees with what
// the driver recorded. Each test first calls Start, which takes the faults to inject and creates
// the stub that the calls go through. Each CallRecord holds the request bytes, the status code and
// the state of the unit as of that call, so earlier records keep showing the earlier state.
class DriverServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which is read back through port() for the channel.
  // ASSERT_TRUE returns without a value, so this helper has to stay void.
  void Start(Faults faults = {}) {
    std::string error;
    ASSERT_TRUE(driver_.Start("127.0.0.1:0", std::move(faults), &error))
        << error;
    stub_ = zmcentry::ZorPtzDriverEntry::NewStub(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(driver_.port()),
                            grpc::InsecureChannelCredentials()));
  }

  // The cast lets a test send numbers that Direction has no name for, such as 3 or -1. A
  // ClientContext serves one call only, hence a new one each time.
  grpc::Status Pan(int direction, ZmcCommonReply* reply) {
    grpc::ClientContext context;
    MoveRequest request;
    request.set_direction(static_cast<zmcentry::Direction>(direction));
    return stub_->zmcPan(&context, request, reply);
  }

  testing_support::RecordingDriver driver_;
  std::unique_ptr<zmcentry::ZorPtzDriverEntry::Stub> stub_;
};

TEST_F(DriverServerTest, ARequestItCannotCarryOutRepliesFalse) {
  Start();
  // The valid 2 comes last so that the record for -1 still shows pan stopped.
  for (int direction : {3, -1, 2}) {
    ZmcCommonReply reply;
    ASSERT_TRUE(Pan(direction, &reply).ok()) << direction;
    EXPECT_EQ(reply.state(), direction == 2) << direction;
  }
  const std::vector<CallRecord> calls = driver_.calls();
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[0].value, 3);
  // One tag byte plus ten for the value: a negative enum is sign-extended to 64 bits, and a varint
  // carries 7 bits a byte.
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
  // 0x08 is the tag of field 1 as a varint. A sint32 is zigzag-encoded, so -64 becomes 2 * 64 - 1
  // = 127, or 0x7f, in a single byte.
  EXPECT_EQ(calls[0].request, "\x08\x7f");
  EXPECT_EQ(calls[0].value, -64);
  EXPECT_EQ(calls[0].unit.focus, SimulatedUnit::kFocusMin);
}

TEST_F(DriverServerTest, InjectedFaultsAndWhatTheUnitDoesWithThem) {
  Faults faults;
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
  EXPECT_EQ(no_reply.error_code(), grpc::StatusCode::UNIMPLEMENTED);
  // This text comes from gRPC on the client side, which turns an OK status without a message into
  // UNIMPLEMENTED. The driver's own record of the call therefore says OK.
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
  EXPECT_EQ(calls[1].request, "\x08\x02");
  EXPECT_EQ(calls[1].unit.axes[SimulatedUnit::kTilt].motion,
            SimulatedUnit::Motion::kPositive);
}

TEST_F(DriverServerTest, ATakenOrMalformedAddressIsRefused) {
  Start();
  // The first address is taken because driver_ is still listening on it; the second has no valid
  // port number. In both cases the error must name the address.
  for (const std::string& address :
       {"127.0.0.1:" + std::to_string(driver_.port()),
        std::string("nonsense:x")}) {
    std::string error;
    EXPECT_EQ(DriverServer::Start(address, {}, nullptr, &error), nullptr)
        << address;
    EXPECT_NE(error.find(address), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace ptzsim
