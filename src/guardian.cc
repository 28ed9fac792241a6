#include "guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ptzctl {

namespace {

// The one byte that the pipe carries: the run is ending, the guardian can go.
constexpr unsigned char kFarewellByte = 'F';

// The signals whose default action ends the process and that the run does
// not take itself: faults, and the others a supervisor or a person may send.
// (SIGKILL cannot be told; the guardian then says the run was killed.)
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,
                                 SIGQUIT, SIGTRAP, SIGSYS,  SIGXCPU,   SIGXFSZ,
                                 SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

// How long a run that ends waits for its guardian to go: it goes at once,
// unless someone stopped it. The run looks whether to give up the wait
// every kFarewellSlice.
constexpr std::chrono::milliseconds kFarewellWait{5000};
constexpr std::chrono::milliseconds kFarewellSlice{10};

GuardianNews* guardian_news = nullptr;
struct sigaction fatal_actions_before[NSIG];

extern "C" void TellGuardianOfFatalSignal(int signal_number) {
  guardian_news->fatal_signal.store(signal_number);
  // Then whatever would have happened without this handler: with SA_NODEFER
  // the signal is taken at once.
  sigaction(signal_number, &fatal_actions_before[signal_number], nullptr);
  raise(signal_number);
}

void TellGuardianOfFatalSignals() {
  struct sigaction tell {};
  tell.sa_handler = TellGuardianOfFatalSignal;
  sigemptyset(&tell.sa_mask);
  tell.sa_flags = SA_NODEFER;
  for (const int signal_number : kFatalSignals) {
    struct sigaction before {};
    // One ignored since the start (nohup, a parent's choice) stays so.
    if (sigaction(signal_number, nullptr, &before) != 0 ||
        before.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal_number, &tell, &fatal_actions_before[signal_number]);
  }
}

// Closes the descriptors from `first` to `last`; older kernels lack
// close_range, and a guardian's descriptors stay below 1024.
void CloseRange(unsigned first, unsigned last) {
  if (first > last || close_range(first, last, 0) == 0) return;
  const auto end = static_cast<int>(std::min(last, 1023U));
  for (auto fd = static_cast<int>(first); fd <= end; ++fd) close(fd);
}

// Closes every descriptor above standard error but `keep` and `also_keep`
// (either may be -1).
void CloseAllBut(int keep, int also_keep) {
  unsigned next = STDERR_FILENO + 1;
  for (const int fd : {std::min(keep, also_keep), std::max(keep, also_keep)}) {
    if (fd < static_cast<int>(next)) continue;
    CloseRange(next, static_cast<unsigned>(fd) - 1);
    next = static_cast<unsigned>(fd) + 1;
  }
  CloseRange(next, ~0U);
}

// Shows the guardian as kGuardianName, in its process name and in its
// command line (the memory that held main's arguments).
void TakeGuardianName(int argc, char* argv[]) {
  prctl(PR_SET_NAME, kGuardianName);
  if (argc < 1) return;
  char* const begin = argv[0];
  char* const end = argv[argc - 1] + std::strlen(argv[argc - 1]) + 1;
  const auto room = static_cast<size_t>(end - begin);
  std::memset(begin, 0, room);
  std::copy_n(kGuardianName, std::min(room - 1, std::strlen(kGuardianName)),
              begin);
}

// Until the run ends. Returns only if it leaves stops to send.
AbruptEnd Guard(int pipe_read, int duties, pid_t run,
                const GuardianNews& news) {
  setpgid(0, 0);
  // Nothing of the run's but standard error, so that a reader of its output
  // sees the end when the run ends.
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
  }
  CloseAllBut(pipe_read, duties);

  // The farewell, or the pipe's end: the run has gone, what it told stands.
  unsigned char byte = 0;
  ssize_t n = 0;
  while ((n = read(pipe_read, &byte, 1)) < 0 && errno == EINTR) {
  }
  if (n > 0 || !news.NeedsStops()) _exit(0);
  close(pipe_read);
  return AbruptEnd{news.maybe_moving.load(), news.fatal_signal.load(), run};
}

}  // namespace

GuardianStart StartGuardian(int argc, char* argv[]) {
  // Before the fork, so that the run and the guardian share the description
  // that holds the guardian's duty, and the page of news.
  const ptz_common::StopDuties duties =
      ptz_common::StopDuties::ForThisNetwork();
  void* const page = mmap(nullptr, sizeof(GuardianNews), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return GuardianStart{-1, nullptr, 0, 0, duties, {}};
  auto* const news = new (page) GuardianNews;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return GuardianStart{-1, nullptr, 0, 0, duties, {}};
  }
  const pid_t run = getpid();
  const pid_t guardian = fork();
  if (guardian == 0) {
    close(fds[1]);
    TakeGuardianName(argc, argv);
    return GuardianStart{-1, nullptr, 0,
                         0,  duties,  Guard(fds[0], duties.fd(), run, *news)};
  }
  close(fds[0]);
  if (guardian < 0) {
    close(fds[1]);
    return GuardianStart{-1, nullptr, 0, 0, duties, {}};
  }
  // Also here, so that no signal to the run's group can reach the guardian
  // before it has moved out.
  setpgid(guardian, guardian);
  duties.MarkAlive(run);
  guardian_news = news;
  TellGuardianOfFatalSignals();
  return GuardianStart{fds[1], news, guardian, run, duties, std::nullopt};
}

void GuardianLink::Tell(AxisSet maybe_moving) const {
  if (news_ == nullptr) return;
  // The duty before the request that may move an axis.
  if (duties_) duties_->SetDuty(run_, maybe_moving != 0);
  news_->maybe_moving.store(maybe_moving);
  news_->run_over.store(false);
}

void GuardianLink::RunOver() const {
  if (news_ == nullptr) return;
  news_->run_over.store(true);
  if (duties_) duties_->SetDuty(run_, false);
}

bool GuardianLink::StopsOwedByEndedRuns() const {
  if (!duties_) duties_ = ptz_common::StopDuties::ForThisNetwork();
  return duties_->OwedByEndedRuns();
}

void GuardianLink::Farewell(const std::function<bool()>& give_up) const {
  if (fd_ < 0) return;
  (void)!write(fd_, &kFarewellByte, 1);
  // A pipe tells its writer when the last reader has gone: the guardian has
  // ended, and is about to be reaped.
  const auto end = std::chrono::steady_clock::now() + kFarewellWait;
  pollfd gone{fd_, 0, 0};
  for (;;) {
    const int ready = poll(&gone, 1, static_cast<int>(kFarewellSlice.count()));
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    if ((give_up && give_up()) || std::chrono::steady_clock::now() >= end) {
      return;
    }
  }
  if ((gone.revents & POLLERR) == 0 || guardian_ <= 0) return;
  while (waitpid(guardian_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string AbruptEndReport(
    const AbruptEnd& end,
    const std::vector<std::pair<Axis, std::string>>& stops) {
  std::string report = "ptzctl: process " + std::to_string(end.pid);
  if (end.fatal_signal == 0) {
    report += " was killed";
  } else if (const char* name = sigabbrev_np(end.fatal_signal)) {
    report += std::string(" ended by SIG") + name;
  } else {
    report += " ended by signal " + std::to_string(end.fatal_signal);
  }
  report += " before its run was over;";
  const char* separator = " ";
  for (const auto& [axis, failure] : stops) {
    report += separator;
    report += kAxisNames[axis];
    report += failure.empty() ? " stopped" : " not stopped (" + failure + ")";
    separator = ", ";
  }
  return report + "\n";
}

}  // namespace ptzctl
