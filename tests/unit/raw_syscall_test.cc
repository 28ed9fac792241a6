// The raw system call that a guardian sharing the run's memory makes: the
// kernel's results, and errno left alone.
#include "raw_syscall.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace ptzctl {
namespace {

TEST(RawSyscallTest, GivesTheKernelsResultAndLeavesErrnoAlone) {
  if constexpr (!kHasRawSyscall) GTEST_SKIP() << "no raw system call here";
#if defined(__x86_64__) || defined(__aarch64__)
  errno = EAGAIN;
  EXPECT_EQ(RawSyscall(SYS_getpid), getpid());
  // Arguments in every register: a pipe's ends, a write and a read of them.
  int fds[2] = {-1, -1};
  ASSERT_EQ(RawSyscall(SYS_pipe2, reinterpret_cast<long>(fds), O_CLOEXEC), 0);
  const char sent[] = "guard";
  EXPECT_EQ(RawSyscall(SYS_write, fds[1], reinterpret_cast<long>(sent), 5), 5);
  char got[8] = {};
  EXPECT_EQ(RawSyscall(SYS_read, fds[0], reinterpret_cast<long>(got), 5), 5);
  EXPECT_STREQ(got, "guard");
  EXPECT_EQ(fcntl(fds[0], F_GETFD), FD_CLOEXEC);
  // The fourth and fifth arguments: a signal mask, and its size in bytes.
  timespec now{0, 0};
  const unsigned long mask = 0;
  const auto poll = [&now, &mask](long mask_size) {
    return RawSyscall(SYS_ppoll, 0, 0, reinterpret_cast<long>(&now),
                      reinterpret_cast<long>(&mask), mask_size);
  };
  EXPECT_EQ(poll(sizeof mask), 0);
  EXPECT_EQ(poll(0), -EINVAL);
  EXPECT_EQ(RawSyscall(SYS_close, fds[0]), 0);
  EXPECT_EQ(RawSyscall(SYS_close, fds[0]), -EBADF);
  close(fds[1]);
  EXPECT_EQ(errno, EAGAIN);
#endif
}

}  // namespace
}  // namespace ptzctl
