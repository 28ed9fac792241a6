// The duties of guardians, as later runs see them through the lock file.
#include "common/stop_duties.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace ptz_common {
namespace {

class StopDutiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char directory[] = "/tmp/stop-duties-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    directory_ = directory;
    path_ = directory_ + "/duties";
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }

  std::string directory_;
  std::string path_;
};

// A run and its guardian share the file's description; another run has its
// own. The run's duty outlives the run for as long as the guardian holds the
// description.
TEST_F(StopDutiesTest, ADutyOutlivesItsRunUntilTheGuardianLetsGo) {
  const StopDuties shared = StopDuties::Open(path_);  // the guardian's copy
  ASSERT_GE(shared.fd(), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t run = fork();
  if (run == 0) {
    shared.MarkAlive(getpid());
    shared.SetDuty(getpid(), true);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);

  const StopDuties later_run = StopDuties::Open(path_);
  later_run.MarkAlive(getpid());
  EXPECT_FALSE(later_run.OwedByEndedRuns()) << "the run is alive";
  kill(run, SIGKILL);
  waitpid(run, nullptr, 0);
  EXPECT_TRUE(later_run.OwedByEndedRuns()) << "killed, its guardian owes";
  close(shared.fd());  // the guardian's stops are done
  EXPECT_FALSE(later_run.OwedByEndedRuns());
  close(later_run.fd());
  close(ready[0]);
  close(ready[1]);
}

// A run that ends normally gives its duty up itself.
TEST_F(StopDutiesTest, ADutyGivenUpIsOwedByNobody) {
  const StopDuties run = StopDuties::Open(path_);
  const StopDuties later_run = StopDuties::Open(path_);
  run.SetDuty(12345, true);
  EXPECT_TRUE(later_run.OwedByEndedRuns()) << "no run 12345 is alive";
  run.SetDuty(12345, false);
  EXPECT_FALSE(later_run.OwedByEndedRuns());
  close(run.fd());
  close(later_run.fd());
}

// What /proc shows of a process that is ending, and of one that is not.
TEST(EndingTest, TellsAZombieFromALiveProcess) {
  const pid_t sleeping = fork();
  if (sleeping == 0) {
    pause();
    _exit(0);
  }
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  siginfo_t info{};
  // Ended, and left unreaped.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT),
            0);
  EXPECT_TRUE(StopDuties::Ending(ended));
  EXPECT_FALSE(StopDuties::Ending(sleeping));
  EXPECT_FALSE(StopDuties::Ending(getpid()));
  kill(sleeping, SIGKILL);
  waitpid(sleeping, nullptr, 0);
  waitpid(ended, nullptr, 0);
}

TEST(StopDutiesWithoutAFileTest, DoNothing) {
  const StopDuties none = StopDuties::Open("/nonexistent/directory/duties");
  EXPECT_EQ(none.fd(), -1);
  none.MarkAlive(getpid());
  none.SetDuty(getpid(), true);
  EXPECT_FALSE(none.OwedByEndedRuns());
}

}  // namespace
}  // namespace ptz_common
