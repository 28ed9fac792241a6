// The duties of guardians, as later runs see them through the lock file.
#include "common/stop_duties.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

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

  // A run, in a process of its own, that marks itself alive and takes its
  // duty through `shared`, the description its guardian holds too. It lives
  // until it is killed.
  static pid_t StartRun(const StopDuties& shared) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t run = fork();
    if (run == 0) {
      shared.MarkAlive(getpid());
      shared.SetDuty(getpid(), true);
      (void)!write(ready[1], "x", 1);
      pause();
      _exit(0);
    }
    char byte = 0;
    const bool started = run > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    return started ? run : -1;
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
  const pid_t run = StartRun(shared);
  ASSERT_GT(run, 0);

  const StopDuties later_run = StopDuties::Open(path_);
  later_run.MarkAlive(getpid());
  EXPECT_FALSE(later_run.OwedByEndedRuns()) << "the run is alive";
  kill(run, SIGKILL);
  waitpid(run, nullptr, 0);
  EXPECT_TRUE(later_run.OwedByEndedRuns()) << "killed, its guardian owes";
  close(shared.fd());  // the guardian's stops are done
  EXPECT_FALSE(later_run.OwedByEndedRuns());
  close(later_run.fd());
}

// `kill -9` returns before the run is gone: while its mark of life is still
// held, a run that /proc shows being killed counts as ended, and its
// guardian's stops as owed.
TEST_F(StopDutiesTest, ARunBeingKilledCountsAsEnded) {
  const StopDuties shared = StopDuties::Open(path_);
  const pid_t run = StartRun(shared);
  ASSERT_GT(run, 0);
  const StopDuties later_run = StopDuties::Open(path_);
  EXPECT_FALSE(later_run.OwedByEndedRuns([](pid_t) { return false; }));
  EXPECT_TRUE(later_run.OwedByEndedRuns([run](pid_t pid) {
    return pid == run;
  })) << "being killed, its guardian owes";
  EXPECT_FALSE(later_run.OwedByEndedRuns([run](pid_t pid) {
    return pid != run;
  })) << "only the run's own state counts";
  kill(run, SIGKILL);
  waitpid(run, nullptr, 0);
  close(shared.fd());
  close(later_run.fd());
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

// A run being killed: a SIGKILL pending (for the thread or the process),
// exiting, or ended and not yet reaped.
TEST(EndingTest, ReadsWhatProcShows) {
  const std::string quiet =
      "SigPnd:\t0000000000000000\nShdPnd:\t0000000000000000\n";
  struct Case {
    const char* name;
    std::string stat;
    std::string status;
    bool ending;
  };
  const Case cases[] = {
      {"running", "42 (ptzctl) S 1 42 42 0 -1 4194560 0", quiet, false},
      {"a name with ') '", "42 (a) R (b) S 1 42 42 0 -1 4194560 0", quiet,
       false},
      {"SIGKILL pending", "42 (ptzctl) S 1 42 42 0 -1 4194560 0",
       "SigPnd:\t0000000000000100\nShdPnd:\t0000000000000000\n", true},
      {"SIGKILL pending for the process",
       "42 (ptzctl) S 1 42 42 0 -1 4194560 0",
       "SigPnd:\t0000000000000000\nShdPnd:\t0000000000004100\n", true},
      {"SIGTERM pending", "42 (ptzctl) S 1 42 42 0 -1 4194560 0",
       "SigPnd:\t0000000000004000\nShdPnd:\t0000000000004000\n", false},
      {"exiting", "42 (ptzctl) R 1 42 42 0 -1 4194564 0", quiet, true},
      {"a zombie", "42 (ptzctl) Z 1 42 42 0 -1 4227084 0", "", true},
      {"dead", "42 (ptzctl) X 1 42 42 0 -1 0 0", "", true},
      {"no /proc", "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StopDuties::EndingAsProcShows(c.stat, c.status), c.ending)
        << c.name;
  }
}

// Root's duties, as another user's run sees them: the locks that
// /proc/locks shows on root's file, without opening it.
TEST_F(StopDutiesTest, ProcLocksShowsTheDutiesOfAFileOnlyItsOwnerOpens) {
  const StopDuties shared = StopDuties::Open(path_);
  ASSERT_GE(shared.fd(), 0);
  const pid_t run = StartRun(shared);
  ASSERT_GT(run, 0);
  struct stat file {};
  ASSERT_EQ(fstat(shared.fd(), &file), 0);
  EXPECT_EQ(file.st_mode & 077, 0U) << "no one else may open it";
  std::ifstream proc("/proc/locks");
  const std::string locks((std::istreambuf_iterator<char>(proc)),
                          std::istreambuf_iterator<char>());
  const std::map<off_t, pid_t> held =
      StopDuties::LocksAsProcShows(locks, file.st_dev, file.st_ino);
  EXPECT_EQ(held, (std::map<off_t, pid_t>{{2 * off_t{run}, run},
                                          {2 * off_t{run} + 1, -1}}))
      << locks;
  kill(run, SIGKILL);
  waitpid(run, nullptr, 0);
  close(shared.fd());
}

TEST(ProcLocksTest, KeepsTheSingleByteLocksOfOneFile) {
  const std::string locks =
      "1: OFDLCK ADVISORY  READ -1 fd:01:1234 8485 8485\n"
      "2: POSIX  ADVISORY  READ 4242 fd:01:1234 8484 8484\n"
      "3: POSIX  ADVISORY  READ 4242 fd:01:9999 8484 8484\n"  // another file
      "4: POSIX  ADVISORY  READ 4242 fd:02:1234 7 7\n"        // another device
      "5: POSIX  ADVISORY  WRITE 77 fd:01:1234 0 EOF\n"       // a range
      "5: -> POSIX  ADVISORY  WRITE 78 fd:01:1234 10 10\n"    // waiting
      "6: FLOCK  ADVISORY  WRITE 99 fd:01:1234 0 EOF\n"
      "7: POSIX  ADVISORY  READ 12 103:1a:1234 3 3\n"
      "garbage\n";
  EXPECT_EQ(StopDuties::LocksAsProcShows(locks, makedev(0xfd, 1), 1234),
            (std::map<off_t, pid_t>{{8484, 4242}, {8485, -1}}));
  EXPECT_EQ(StopDuties::LocksAsProcShows(locks, makedev(0x103, 0x1a), 1234),
            (std::map<off_t, pid_t>{{3, 12}}));
  EXPECT_TRUE(StopDuties::LocksAsProcShows("", makedev(0xfd, 1), 1).empty());
}

TEST(DutiesDirectoriesTest, EachUserHasPlacesOfTheirOwn) {
  using Places = std::vector<std::string>;
  EXPECT_EQ(StopDuties::DutiesDirectories(0, nullptr),
            (Places{"/run/ptzctl", "/run/user/0/ptzctl", "/tmp/ptzctl-0"}));
  EXPECT_EQ(StopDuties::DutiesDirectories(1000, "/run/user/1000"),
            (Places{"/run/user/1000/ptzctl", "/run/user/1000/ptzctl",
                    "/tmp/ptzctl-1000"}));
  EXPECT_EQ(StopDuties::DutiesDirectories(1000, "relative"),
            (Places{"/run/user/1000/ptzctl", "/tmp/ptzctl-1000"}));
}

// A directory that someone else could write to, or replace, or a link, is
// not the user's own; one that is missing is made, whatever the umask.
TEST_F(StopDutiesTest, OnlyADirectoryOfTheUsersOwnIsUsed) {
  const uid_t user = geteuid();
  const std::string made = directory_ + "/made";
  const mode_t umask_before = umask(077);
  const int fd = StopDuties::OwnDirectory(made, user, 0755);
  umask(umask_before);
  ASSERT_GE(fd, 0);
  struct stat directory {};
  ASSERT_EQ(fstat(fd, &directory), 0);
  EXPECT_EQ(directory.st_mode & 07777, 0755U);
  close(fd);

  const std::string open_to_all = directory_ + "/open";
  ASSERT_EQ(mkdir(open_to_all.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open_to_all.c_str(), 0777), 0);
  EXPECT_EQ(StopDuties::OwnDirectory(open_to_all, user, 0700), -1);
  const std::string link = directory_ + "/link";
  ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
  EXPECT_EQ(StopDuties::OwnDirectory(link, user, 0700), -1);
  EXPECT_EQ(StopDuties::OwnDirectory(made, user + 1, 0700), -1)
      << "another user's";
  ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
  EXPECT_EQ(StopDuties::OwnDirectory(made, user, 0700), -1)
      << "in a directory where others may replace it";
  ASSERT_EQ(chmod(directory_.c_str(), 01777), 0);
  const int in_sticky = StopDuties::OwnDirectory(made, user, 0700);
  EXPECT_GE(in_sticky, 0) << "as in /tmp";
  close(in_sticky);

  unlink(link.c_str());
  rmdir(open_to_all.c_str());
  rmdir(made.c_str());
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
