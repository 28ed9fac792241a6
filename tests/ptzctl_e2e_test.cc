// The ptzctl program as a shell script runs it, against the simulated driver
// service at the fixed address it calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "driver_service.h"
#include "private_network.h"
#include "process.h"
#include "recording_driver.h"

namespace {

using ptzsim::CallRecord;
using ptzsim::Faults;
using ptzsim::Method;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using testing_support::ProcessResult;
using testing_support::RunProcess;

constexpr char kDriverAddress[] = "127.0.0.1:48057";
constexpr char kUsage[] =
    "Usage: " PTZCTL_PATH " -p <pan> -t <tilt> -z <zoom> -l <light>\n";

class PtzctlTest : public ::testing::Test {
 protected:
  void StartDriver(Faults faults = {}) {
    std::string error;
    ASSERT_TRUE(driver_.Start(kDriverAddress, std::move(faults), &error))
        << error << "; port 48057 is taken by another program and this "
        << "system gives the test no private network to avoid it";
  }

  static ProcessResult Ptzctl(std::vector<std::string> words) {
    words.insert(words.begin(), PTZCTL_PATH);
    return RunProcess(words);
  }

  // The method and request bytes of each call, in arrival order.
  [[nodiscard]] std::vector<std::pair<Method, std::string>> Received() const {
    std::vector<std::pair<Method, std::string>> received;
    for (const CallRecord& call : driver_.calls()) {
      received.emplace_back(call.method, call.request);
    }
    return received;
  }

  testing_support::RecordingDriver driver_;
};

TEST_F(PtzctlTest, SendsEachOptionInOrderOverOneConnection) {
  StartDriver();
  const ProcessResult run =
      Ptzctl({"-p", "1", "-t", "-1", "-z", "0", "-l", "1", "-r"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(Received(), ElementsAre(std::pair(Method::kPan, "\x08\x02"),
                                      std::pair(Method::kTilt, ""),
                                      std::pair(Method::kZoom, "\x08\x01"),
                                      std::pair(Method::kLight, "\x08\x01"),
                                      std::pair(Method::kReset, "\x08\x01")));
  const std::vector<CallRecord> calls = driver_.calls();
  for (const CallRecord& call : calls) {
    EXPECT_EQ(call.peer, calls.front().peer) << "a second connection";
  }
}

TEST_F(PtzctlTest, GroupedOptionsAndIgnoredWords) {
  StartDriver();
  const ProcessResult run = Ptzctl({"north", "-rl1", "-p-1", "-l", "0"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_THAT(Received(), ElementsAre(std::pair(Method::kReset, "\x08\x01"),
                                      std::pair(Method::kLight, "\x08\x01"),
                                      std::pair(Method::kPan, ""),
                                      std::pair(Method::kLight, "")));
}

TEST_F(PtzctlTest, NoOptionsMakeNoCall) {
  StartDriver();
  const ProcessResult run = Ptzctl({});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_TRUE(driver_.calls().empty());
}

TEST_F(PtzctlTest, ABadOptionEndsTheRunAfterTheEarlierCalls) {
  StartDriver();
  const ProcessResult run = Ptzctl({"-p", "1", "-x", "-t", "1", "-r"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            std::string(PTZCTL_PATH) + ": invalid option -- 'x'\n" + kUsage);
  EXPECT_THAT(Received(), ElementsAre(std::pair(Method::kPan, "\x08\x02")));
}

TEST_F(PtzctlTest, FailedCallsAreReportedAndEndWithStatus2) {
  Faults faults;
  faults.status[Method::kTilt] =
      grpc::Status(grpc::StatusCode::UNAVAILABLE, "driver busy");
  faults.no_reply.insert(Method::kReset);
  StartDriver(std::move(faults));
  const ProcessResult run = Ptzctl({"-t", "1", "-r", "-p", "1"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out,
            "14: driver busy\n"
            "12: No message returned for unary request\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(driver_.calls().size(), 3U);
}

TEST_F(PtzctlTest, WithoutADriverEveryOptionPrintsCode14) {
  const ProcessResult run =
      Ptzctl({"-p", "1", "-t", "-1", "-z", "0", "-l", "1", "-r"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, MatchesRegex("(14: failed to connect to all "
                                    "addresses[^\n]*\n){5}"));
}

}  // namespace

int main(int argc, char** argv) {
  // Before gRPC starts any thread: a namespace applies to a whole process
  // only while it has one thread.
  std::string why;
  if (!testing_support::EnterPrivateNetwork(&why)) {
    std::cerr << "note: no private network (" << why
              << "); using the machine's port 48057\n";
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
