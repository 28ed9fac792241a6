// The command that ptzsim runs: what it inherits, and what its signals
// reach.
#include "command_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "recording_driver.h"

namespace ptzsim {
namespace {

// Its wait status, once it has ended within a generous deadline.
std::optional<int> AwaitEnd(CommandProcess& command) {
  std::optional<int> wait_status;
  testing_support::Eventually(
      [&] { return (wait_status = command.Reap()).has_value(); });
  return wait_status;
}

// ptzsim blocks the signals it waits for; a command that kept them blocked
// would shrug off the very signals passed on to it.
TEST(CommandProcessTest, StartsWithNoSignalBlocked) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &term, &before);
  std::string error;
  int status = 0;
  std::optional<CommandProcess> command = CommandProcess::Start(
      {"sh", "-c", "kill -TERM $$; exit 0"}, &error, &status);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_TRUE(command) << error;
  const std::optional<int> ended = AwaitEnd(*command);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGTERM) << *ended;
}

// What a script starts in the background gets the signal too, and is ended
// when the script has ended.
TEST(CommandProcessTest, SignalsReachItsWholeProcessGroup) {
  char directory[] = "/tmp/command-process-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string pid_file = std::string(directory) + "/sleep.pid";
  std::string error;
  int status = 0;
  std::optional<CommandProcess> command = CommandProcess::Start(
      {"sh", "-c", "sleep 100 & echo $! >" + pid_file + "; exit 0"}, &error,
      &status);
  ASSERT_TRUE(command) << error;
  EXPECT_EQ(getpgid(command->pid()), command->pid());
  const std::optional<int> ended = AwaitEnd(*command);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, 0);
  pid_t sleeper = 0;
  std::ifstream(pid_file) >> sleeper;
  std::remove(pid_file.c_str());
  rmdir(directory);
  ASSERT_GT(sleeper, 0);
  ASSERT_EQ(kill(sleeper, 0), 0) << "the script left it running";
  command->SignalGroup(SIGTERM);
  // Gone, or a zombie that its new parent has yet to reap.
  EXPECT_TRUE(testing_support::Eventually([sleeper] {
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string pid;
    std::string name;
    std::string state;
    return !(stat >> pid >> name >> state) || state == "Z";
  }));
}

TEST(CommandProcessTest, ACommandThatCannotRunGetsAShellsStatus) {
#ifdef PTZ_TESTS_EMULATED
  GTEST_SKIP() << "the emulator runs a spawn as a fork, and an exec that "
                  "fails as the child's end";
#endif
  for (const auto& [program, expected_status, cause] :
       {std::tuple<std::string, int, std::string>{"no-such-command-here", 127,
                                                  "No such file or directory"},
        {"/", 126, "Permission denied"}}) {
    std::string error;
    int status = 0;
    EXPECT_FALSE(CommandProcess::Start({program}, &error, &status));
    EXPECT_EQ(status, expected_status) << program;
    EXPECT_EQ(error, std::string("cannot run \"")
                         .append(program)
                         .append("\": ")
                         .append(cause));
  }
}

}  // namespace
}  // namespace ptzsim
