// The ptzsim program as a test harness runs it, at the fixed address.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/stop_duties.h"
#include "h2_driver.h"
#include "process.h"
#include "recording_driver.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing_support::BesideThisProgram;
using testing_support::Process;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;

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
  Process sim({BesideThisProgram(PTZSIM_FROM_TESTS), "--json"});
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

// A directory of its own for a test's files, removed with what it holds.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char name[] = "/tmp/ptzsim-test-XXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "/tmp";
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  [[nodiscard]] std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

// ptzsim with `words`, where its command finds ptzctl by name.
std::vector<std::string> PtzsimCommand(std::vector<std::string> words) {
  std::string ptzctl_directory = BesideThisProgram(PTZCTL_FROM_TESTS);
  ptzctl_directory.erase(ptzctl_directory.rfind('/'));
  const char* const path = std::getenv("PATH");
  words.insert(words.begin(),
               {"/usr/bin/env",
                "PATH=" + ptzctl_directory + ":" + (path ? path : "/usr/bin"),
                BesideThisProgram(PTZSIM_FROM_TESTS)});
  return words;
}

// ptzsim's own reason why `ptzsim -- COMMAND` cannot run here, or "" where
// it can: it makes a network namespace for the command, which a container
// may refuse (and then runs nothing).
const std::string& WhyNoCommandCanRun() {
  static const std::string why = [] {
    const ProcessResult run =
        RunProcess(PtzsimCommand({"--log", "/dev/null", "--", "true"}));
    const bool refused =
        run.exit_status == 1 &&
        run.err.find("cannot make a network of its own") != std::string::npos;
    return refused ? run.err : std::string();
  }();
  return why;
}

// In a container whose seccomp profile allows no namespaces, ptzsim says so
// and names the way out, and that way behaves as the private network does.
TEST(PtzsimTest, WhereNoNamespaceCanBeMadeTheSharedNetworkServes) {
#ifdef PTZ_TESTS_EMULATED
  GTEST_SKIP() << "a seccomp filter of the emulated machine's system calls "
                  "does not apply under the emulator";
#endif
  struct Case {
    std::vector<std::string> words;
    int exit_status;
    std::string err;  // a regular expression
  };
  for (const Case& c : {
           Case{{"--", "true"},
                1,
                ".*ptzsim: cannot make a network of its own: the system or "
                "its container allows no new namespaces .*'ptzsim "
                "--shared-network -- COMMAND'\n"},
           Case{{"--log", "/dev/null", "--shared-network", "--", "sh", "-c",
                 "ptzctl -p 1 -w 0.1 -p 0"},
                0,
                ""},
           Case{{"--log", "/dev/null", "--shared-network", "--", "sh", "-c",
                 "ptzctl -p 1"},
                3,
                "ptzsim: exit status 3: the command left the unit moving "
                "\\(pan posi\\)\n"},
       }) {
    std::vector<std::string> argv = PtzsimCommand(c.words);
    argv.insert(argv.begin(), BesideThisProgram(WITHOUT_NAMESPACES_FROM_TESTS));
    const ProcessResult run = RunProcess(argv);
    if (run.exit_status == 77) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.exit_status, c.exit_status) << c.words.back() << run.err;
    EXPECT_THAT(run.err, MatchesRegex(c.err)) << c.words.back();
  }
}

// Never a silent second driver: the command would reach the first one.
// Where the test shares the machine's network, the port may keep connections
// of earlier tests in TIME_WAIT, which take nothing, or another user's driver
// may listen there, which takes it as well.
TEST(PtzsimTest, TheSharedNetworkWithThePortTakenIsRefused) {
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  ASSERT_EQ(setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse),
            0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(kPort);
  if (bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ASSERT_EQ(listen(taken, 1), 0);
  } else {
    ASSERT_EQ(errno, EADDRINUSE) << std::strerror(errno);
  }
  const ProcessResult run = RunProcess(
      PtzsimCommand({"--shared-network", "--", "sh", "-c", "echo ran"}));
  close(taken);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "") << "the command must not run";
  EXPECT_THAT(run.err,
              MatchesRegex(".*ptzsim: cannot listen at 127.0.0.1:48057: "
                           "Address already in use\n"));
}

// A signal to ptzsim reaches the script's ptzctl, which stops what it moved
// before ptzsim ends, and ptzsim ends by the signal so that the shell
// around it stops too.
TEST(PtzsimTest, ASignalReachesTheCommandsRunsAndEndsPtzsim) {
  if (!WhyNoCommandCanRun().empty()) GTEST_SKIP() << WhyNoCommandCanRun();
  for (const int signal_number : {SIGTERM, SIGINT}) {
    ScratchDirectory scratch;
    const std::string log = scratch / "log";
    Process sim(PtzsimCommand(
        {"--json", "--log", log, "--", "sh", "-c", "ptzctl -p 1 -w 30 -p 0"}));
    ASSERT_TRUE(testing_support::Eventually(
        [&log] { return ReadFile(log).find("zmcPan") != std::string::npos; }));
    sim.Signal(signal_number);
    const std::optional<ProcessResult> run =
        sim.WaitFor(std::chrono::seconds(60));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->end_signal, signal_number) << run->err;
    EXPECT_THAT(ReadFile(log), HasSubstr(R"("left_moving":{})"));
  }
}

// A run killed outright leaves its stops to its guardian, which sends them
// after the script, and so its command, has ended.
TEST(PtzsimTest, AKilledRunsStopsAreServedAfterTheCommandsEnd) {
  if (!WhyNoCommandCanRun().empty()) GTEST_SKIP() << WhyNoCommandCanRun();
  ScratchDirectory scratch;
  const std::string log = scratch / "log";
  const ProcessResult run =
      RunProcess(PtzsimCommand({"--json", "--log", log, "--", "sh", "-c",
                                "ptzctl -p 1 -t -1 -w 30 -p 0 -t 0 & run=$!; "
                                "until grep -q zmcTilt " +
                                    log +
                                    "; do sleep 0.05; done; "
                                    "kill -KILL $run"}));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(ReadFile(log), HasSubstr(R"("left_moving":{})"));
}

// A killed run's guardian may take longer than the clients' quiet time to
// send its stops (a loaded machine): while it owes them, ptzsim waits.
TEST(PtzsimTest, AKilledRunsOwedStopsAreWaitedFor) {
  if (!WhyNoCommandCanRun().empty()) GTEST_SKIP() << WhyNoCommandCanRun();
  ScratchDirectory scratch;
  const std::string ready = scratch / "ready";
  const std::string owed = scratch / "owed";
  Process ptzsim(PtzsimCommand(
      {"--log", scratch / "log", "--", "sh", "-c",
       "touch " + ready + "; until [ -e " + owed + " ]; do sleep 0.05; done"}));
  ASSERT_TRUE(testing_support::Eventually(
      [&] { return std::filesystem::exists(ready); }));
  // The duty of a guardian in ptzsim's network whose run has gone: no
  // process ID above the kernel's limit is ever alive.
  constexpr pid_t kGoneRun = 4'194'304 + 1;
  const ptz_common::StopDuties duties =
      ptz_common::StopDuties::ForNetworkOf(std::to_string(ptzsim.pid()));
  ASSERT_GE(duties.fd(), 0);
  duties.SetDuty(kGoneRun, true);
  std::ofstream(owed).put('\n');
  // Well past the quiet time after the command's end, within the limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  siginfo_t ended{};
  EXPECT_EQ(waitid(P_PID, static_cast<id_t>(ptzsim.pid()), &ended,
                   WEXITED | WNOHANG | WNOWAIT),
            0);
  EXPECT_EQ(ended.si_pid, 0) << "ptzsim ended with stops owed";
  close(duties.fd());  // the stops are done
  EXPECT_EQ(ptzsim.Wait().exit_status, 0);
}

// As PID 1 (a container's entry point) ptzsim is handed every orphan, the
// guardians of killed runs among them: it reaps them, or each would stay a
// zombie for as long as the container lives.
TEST(PtzsimTest, AsPid1ItReapsTheGuardiansOfKilledRuns) {
  const std::vector<std::string> unshare = {"/usr/bin/env", "unshare", "-rpf",
                                            "--mount-proc", "-n"};
  std::vector<std::string> probe = unshare;
  probe.emplace_back("true");
  if (RunProcess(probe).exit_status != 0) {
    GTEST_SKIP() << "no pid namespace here";
  }
  // Three runs killed once their guardians are there; then, for a minute at
  // most, until the guardians have gone and left no zombie.
  const std::string script = R"sh(
    for run in 1 2 3; do
      ptzctl -p 1 -w 30 -p 0 2>/dev/null & pid=$!
      until [ -n "$(cat /proc/$pid/task/$pid/children 2>/dev/null)" ] ||
            ! kill -0 $pid 2>/dev/null; do
        sleep 0.01
      done
      kill -KILL $pid; wait $pid
    done
    zombies() { grep -ls '^State:.*Z' /proc/[0-9]*/status | wc -l; }
    tries=0
    while { pgrep -x ptz-guardian >/dev/null || [ "$(zombies)" -gt 0 ]; } &&
          [ $tries -lt 600 ]; do
      sleep 0.1; tries=$((tries + 1))
    done
    echo "zombies: $(zombies)")sh";
  std::vector<std::string> command = unshare;
  for (std::string& word :
       PtzsimCommand({"--shared-network", "--log", "/dev/null", "--", "sh",
                      "-c", script})) {
    command.push_back(std::move(word));
  }
  const ProcessResult result = RunProcess(command);
  EXPECT_EQ(result.out, "zombies: 0\n") << result.err;
}

// A CI step ends when its command does, with nothing of it left running.
TEST(PtzsimTest, WhatTheCommandLeftInItsGroupIsEnded) {
  if (!WhyNoCommandCanRun().empty()) GTEST_SKIP() << WhyNoCommandCanRun();
  ScratchDirectory scratch;
  const std::string pid_file = scratch / "pid";
  const ProcessResult run = RunProcess(
      PtzsimCommand({"--log", "/dev/null", "--", "sh", "-c",
                     "sleep 300 & echo $! >" + pid_file + "; ptzctl -r"}));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::string left = "/proc/" + ReadFile(pid_file);
  EXPECT_TRUE(testing_support::Eventually([&left] {
    const std::string stat =
        ReadFile(left.substr(0, left.size() - 1) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  })) << "sleep 300 is still running";
}

// Some supervisors start their children with SIGCHLD ignored, which would
// have the command reaped before ptzsim could see its end.
TEST(PtzsimTest, ACommandsEndIsSeenWithSigchldIgnoredAtStart) {
  if (!WhyNoCommandCanRun().empty()) GTEST_SKIP() << WhyNoCommandCanRun();
  std::vector<std::string> argv =
      PtzsimCommand({"--log", "/dev/null", "--", "true"});
  argv.insert(argv.begin(),
              {"/bin/sh", "-c", "trap '' CHLD; exec \"$@\"", "sh"});
  Process sim(argv);
  const std::optional<ProcessResult> run =
      sim.WaitFor(std::chrono::seconds(60));
  ASSERT_TRUE(run) << "still serving a minute after its command ended";
  EXPECT_EQ(run->exit_status, 0);
}

}  // namespace
