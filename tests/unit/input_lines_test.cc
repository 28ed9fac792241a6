// How a session reads its lines from standard input.
#include "input_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "interruption.h"

namespace ptzctl {
namespace {

using Clock = std::chrono::steady_clock;

// A pipe whose read end a session reads.
class InputLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0); }
  void TearDown() override {
    // CloseWriteEnd leaves -1 behind, so an end the test has closed is not closed twice; its
    // number could by then belong to another descriptor.
    for (const int fd : pipe_) {
      if (fd >= 0) close(fd);
    }
  }
  // The pipe blocks when full, so a text larger than its capacity returns only while another
  // thread reads.
  void Write(const std::string& text) {
    ASSERT_EQ(write(pipe_[1], text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  // Once the buffered bytes are read, the reader sees the end of the input.
  void CloseWriteEnd() {
    close(pipe_[1]);
    pipe_[1] = -1;
  }

  int pipe_[2] = {-1, -1};
  Interruption interruption_;
};

TEST_F(InputLinesTest, TakesEachLineWhenItsNewlineIsIn) {
  InputLines lines(pipe_[0], interruption_);
  // One write holds a whole line and the start of the next: "-p 1" is handed out, and "-p" has to
  // be kept for later.
  Write("-p 1\n-p");
  SessionInput input = lines.Next(std::nullopt);
  EXPECT_EQ(input.kind, SessionInput::kLine);
  EXPECT_EQ(input.line, "-p 1");
  // Half a line is not a line yet.
  input = lines.Next(Clock::now() + std::chrono::milliseconds(20));
  EXPECT_EQ(input.kind, SessionInput::kDeadline);
  // Completes the kept "-p" to "-p 0", adds an empty line, and leaves "-r" without its newline.
  Write(" 0\n\n-r");
  EXPECT_EQ(lines.Next(std::nullopt).line, "-p 0");
  input = lines.Next(std::nullopt);
  // An empty line is still a line, and must not be taken for the end of the input.
  EXPECT_EQ(input.kind, SessionInput::kLine);
  EXPECT_EQ(input.line, "");
  EXPECT_FALSE(input.unterminated);
  CloseWriteEnd();
  // A last line without its newline comes, marked.
  input = lines.Next(std::nullopt);
  EXPECT_EQ(input.kind, SessionInput::kLine);
  EXPECT_EQ(input.line, "-r");
  EXPECT_TRUE(input.unterminated);
  EXPECT_EQ(lines.Next(std::nullopt).kind, SessionInput::kEnd);
  EXPECT_EQ(lines.Next(std::nullopt).kind, SessionInput::kEnd);
}

TEST_F(InputLinesTest, ALineTooLongIsCutAndItsRestDropped) {
  InputLines lines(pipe_[0], interruption_);
  // Writes from its own thread: the text may exceed what the pipe holds, and the write would then
  // wait for a reader that had not started.
  std::thread writer([this] {
    Write(std::string(kLongestSessionLine + 10000, 'x') + "\n-p 1\n");
    CloseWriteEnd();
  });
  SessionInput input = lines.Next(std::nullopt);
  EXPECT_EQ(input.kind, SessionInput::kLine);
  EXPECT_TRUE(input.too_long);
  EXPECT_EQ(input.line.size(), kLongestSessionLine);
  input = lines.Next(std::nullopt);
  EXPECT_FALSE(input.too_long);
  // None of the 10000 surplus characters turns up as a line of its own.
  EXPECT_EQ(input.line, "-p 1");
  EXPECT_EQ(lines.Next(std::nullopt).kind, SessionInput::kEnd);
  writer.join();
}

// A standard input that cannot be read is not an empty one; the input
// ends there.
TEST(InputLinesFailureTest, AnUnreadableSourceSaysWhy) {
  struct Case {
    const char* name;
    int fd;
    int error;
  };
  // Opening a directory for reading succeeds; it is the read that fails, with EISDIR.
  const int directory = open("/", O_RDONLY | O_CLOEXEC);
  // Reading a write-only descriptor gives EBADF, as a closed one does, so the test need not close
  // its own standard input.
  const int write_only = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  ASSERT_GE(write_only, 0);
  for (const Case& c : {Case{"a directory", directory, EISDIR},
                        Case{"a closed standard input", write_only, EBADF}}) {
    Interruption interruption;
    InputLines lines(c.fd, interruption);
    const SessionInput input = lines.Next(std::nullopt);
    EXPECT_EQ(input.kind, SessionInput::kUnreadable) << c.name;
    EXPECT_EQ(input.error, c.error) << c.name;
    EXPECT_EQ(lines.Next(std::nullopt).kind, SessionInput::kEnd) << c.name;
  }
  close(directory);
  close(write_only);
}

TEST_F(InputLinesTest, ASignalEndsTheWaitForALine) {
  InputLines lines(pipe_[0], interruption_);
  // The write end stays open and nothing is written, so only the signal can end the wait. The
  // pause lets Next start waiting first.
  std::thread signaller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    interruption_.Raise(SIGTERM);
  });
  EXPECT_EQ(lines.Next(std::nullopt).kind, SessionInput::kInterrupted);
  signaller.join();
  // Also when the signal came first.
  EXPECT_EQ(lines.Next(std::nullopt).kind, SessionInput::kInterrupted);
}

}  // namespace
}  // namespace ptzctl
