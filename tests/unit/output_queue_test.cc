// The queue that takes ptzctl's output off the calls' way.
#include "common/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <string>

namespace ptzctl {
namespace {

class PipeForTest {
 public:
  PipeForTest() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~PipeForTest() {
    close(fds_[0]);
    close(fds_[1]);
  }
  PipeForTest(const PipeForTest&) = delete;
  PipeForTest& operator=(const PipeForTest&) = delete;

  [[nodiscard]] int write_end() const { return fds_[1]; }
  // What has been written so far.
  std::string Drain() {
    std::string text;
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }
  // Until a write would block. The write end stays non-blocking if asked,
  // as another program sharing it may leave it.
  void Fill(bool leave_non_blocking = false) {
    fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    while (write(fds_[1], kFiller.data(), kFiller.size()) > 0) {
    }
    if (!leave_non_blocking) fcntl(fds_[1], F_SETFL, 0);
  }
  // What was written after Fill().
  std::string DrainPastFiller() {
    std::string text = Drain();
    return text.substr(
        std::min(text.find_first_not_of(kFiller[0]), text.size()));
  }

  static inline const std::string kFiller = std::string(4096, '.');

 private:
  int fds_[2] = {-1, -1};
};

TEST(OutputQueueTest, WritesBothStreamsInTheOrderQueued) {
  PipeForTest pipe;
  ptz_common::OutputQueue output(pipe.write_end(), pipe.write_end());
  output.Out("14: one\n");
  output.Err("usage\n");
  output.Out("14: two\n");
  EXPECT_TRUE(output.Flush());
  EXPECT_EQ(pipe.Drain(), "14: one\nusage\n14: two\n");
  EXPECT_TRUE(output.Flush()) << "nothing queued";
}

TEST(OutputQueueTest, AStalledReaderHoldsNoOneButTheQueue) {
  PipeForTest pipe;
  pipe.Fill();
  ptz_common::OutputQueue output(pipe.write_end(), pipe.write_end());
  output.Out("14: driver busy\n");  // returns although nothing can be written

  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(output.FlushFor(std::chrono::milliseconds(100)));
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(100));

  auto flushed = std::async(std::launch::async, [&] { return output.Flush(); });
  output.CutShort();
  EXPECT_FALSE(flushed.get());
  EXPECT_FALSE(output.Flush()) << "cut short for good";

  // The reader comes back: what was queued still arrives.
  std::string read = pipe.Drain();
  EXPECT_TRUE(output.FlushFor(std::chrono::seconds(30)));
  read += pipe.Drain();
  EXPECT_EQ(read.substr(read.size() - 16), "14: driver busy\n");
}

// Exactly the bound is taken: one byte more is dropped, whole.
TEST(OutputQueueTest, TakesTextUpToItsBoundExactly) {
  PipeForTest pipe;
  pipe.Fill();
  ptz_common::OutputQueue output(pipe.write_end(), pipe.write_end(),
                                 {10, nullptr});
  output.Out("01234");  // waiting, or being written: either counts
  output.Err("56789");
  output.Out("!");
  EXPECT_EQ(output.dropped(), 1U);
  std::string written = pipe.DrainPastFiller();
  ASSERT_TRUE(output.FlushFor(std::chrono::seconds(30)));
  written += pipe.Drain();
  EXPECT_EQ(written, "0123456789");
}

// Another program may make a shared standard output non-blocking: a write
// that would block waits, as a blocking write would, and loses nothing.
TEST(OutputQueueTest, AWriteThatWouldBlockWaitsAndLosesNothing) {
  PipeForTest pipe;
  pipe.Fill(/*leave_non_blocking=*/true);
  int failures = 0;
  ptz_common::OutputQueue output(
      pipe.write_end(), pipe.write_end(),
      {1024, [&failures](int /*error*/) { ++failures; }});
  output.Out("14: one\n");
  output.Out("14: two\n");
  EXPECT_FALSE(output.FlushFor(std::chrono::milliseconds(50)));
  std::string written = pipe.DrainPastFiller();
  ASSERT_TRUE(output.FlushFor(std::chrono::seconds(30)));
  written += pipe.Drain();
  EXPECT_EQ(written, "14: one\n14: two\n");
  EXPECT_EQ(failures, 0);
}

// The bound that keeps a stalled reader from taking all memory, and a
// failed write that is reported.
TEST(OutputQueueTest, DropsWhatFindsNoRoomAndReportsFailedWrites) {
  // As in the programs: a reader that has gone fails the write, and the
  // queue's threads outlive their queues.
  signal(SIGPIPE, SIG_IGN);
  PipeForTest pipe;
  pipe.Fill();
  {
    ptz_common::OutputQueue output(pipe.write_end(), pipe.write_end(),
                                   {10, nullptr});
    output.Out("0123456789");  // waiting, or being written: either counts
    output.Out("0123456789");
    output.Out("x");
    EXPECT_EQ(output.dropped(), 2U);
  }

  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);  // the reader has gone
  auto failure = std::make_shared<std::atomic<int>>(0);
  ptz_common::OutputQueue output(
      ends[1], ends[1], {1024, [failure](int error) { *failure = error; }});
  output.Out("lost\n");
  EXPECT_TRUE(output.Flush());
  EXPECT_EQ(*failure, EPIPE);
  EXPECT_EQ(output.dropped(), 0U);
  close(ends[1]);
}

}  // namespace
}  // namespace ptzctl
