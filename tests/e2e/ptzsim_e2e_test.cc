// The ptzsim program as a test harness runs it, at the fixed address.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include "h2_driver.h"
#include "process.h"
#include "recording_driver.h"

namespace {

using ::testing::HasSubstr;
using testing_support::Process;
using testing_support::ProcessResult;

constexpr int kPort = 48057;

bool Listening() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(kPort);
  const bool connected =
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// A client that began a call and never sent its request cannot hold the
// end: the call is cancelled when the clients have fallen quiet, or at the
// wind-down's limit.
TEST(PtzsimTest, AnUnfinishedCallCannotHoldTheEnd) {
  Process sim({PTZSIM_PATH, "--json"});
  ASSERT_TRUE(testing_support::Eventually(Listening));
  const int stuck = testing_support::OpenUnfinishedCall(kPort);
  ASSERT_GE(stuck, 0);
  const auto signalled = std::chrono::steady_clock::now();
  sim.Signal(SIGTERM);
  const std::optional<ProcessResult> result =
      sim.WaitFor(std::chrono::seconds(60));
  close(stuck);
  ASSERT_TRUE(result) << "still running a minute after SIGTERM";
  EXPECT_GE(std::chrono::steady_clock::now() - signalled,
            std::chrono::milliseconds(500))
      << "the clients get half a second to fall quiet";
  EXPECT_EQ(result->exit_status, 0);
  EXPECT_EQ(result->err, "");
  EXPECT_THAT(result->out, HasSubstr(R"({"summary":)"));
}

}  // namespace
