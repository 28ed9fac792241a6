#include "guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>

#include "raw_syscall.h"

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
    struct sigaction& before = fatal_actions_before[signal_number];
    // One ignored since the start (nohup, a parent's choice) stays so. (One
    // call for each signal, and a second for those few.)
    if (sigaction(signal_number, &tell, &before) == 0 &&
        before.sa_handler == SIG_IGN) {
      sigaction(signal_number, &before, nullptr);
    }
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

// Where a GuardianCommandLine's arguments are.
enum GuardianArgument {
  kPipeArgument = 1,
  kNewsArgument,
  kDutiesArgument,
  kRunArgument,
  kGuardianArguments
};

#if defined(__x86_64__) || defined(__aarch64__)
// How long a guardian shares the run's memory before it executes this
// program afresh, as a process of its own. Sharing costs the run nothing,
// but a process that shares the run's memory shares its command line too
// (so `pkill -KILL -f ptzctl` reaches it), and its fate when the OOM killer
// ends the run (or, before Linux 5.16, when the run dumps core). A run of a
// few calls ends first; one that waits gets a guardian of its own.
constexpr long kSharingNanoseconds = 20'000'000;

// What the guardian reads while it shares the run's memory: prepared before
// it started, and never written after.
struct SharingGuardian {
  int program = -1;  // this program, opened O_PATH
  int pipe_read = -1;
  int pipe_write = -1;  // the run's end
  int news_fd = -1;
  int duties = -1;
  const GuardianNews* news = nullptr;
  char numbers[kGuardianArguments][24] = {};
  char* argv[kGuardianArguments + 1] = {};
  char** envp = nullptr;
};
SharingGuardian sharing_guardian;

// The guardian while it shares the run's memory, on a stack of its own: it
// calls nothing of the C library, which would share the run's state (errno,
// locks, buffers). It moves out of the run's process group and takes its
// name and descriptors, then waits for the farewell or the pipe's end as
// Guard does, for kSharingNanoseconds at most. If the run is still on then,
// or has ended with stops owed, it executes this program afresh, which
// takes up its duty.
__attribute__((no_sanitize("address", "undefined"))) int GuardSharingMemory(
    void* shared) {
  const SharingGuardian& guardian =
      *static_cast<const SharingGuardian*>(shared);
  RawSyscall(SYS_setpgid, 0, 0);
  RawSyscall(SYS_prctl, PR_SET_NAME, reinterpret_cast<long>(kGuardianName));
  const long null = RawSyscall(SYS_openat, AT_FDCWD,
                               reinterpret_cast<long>("/dev/null"), O_RDWR);
  if (null >= 0) {
    RawSyscall(SYS_dup3, null, STDIN_FILENO, 0);
    RawSyscall(SYS_dup3, null, STDOUT_FILENO, 0);
    RawSyscall(SYS_close, null);
  }
  RawSyscall(SYS_close, guardian.pipe_write);

  pollfd pipe_end{guardian.pipe_read, POLLIN, 0};
  timespec limit{0, kSharingNanoseconds};
  long ready = 0;
  while ((ready = RawSyscall(SYS_ppoll, reinterpret_cast<long>(&pipe_end), 1,
                             reinterpret_cast<long>(&limit), 0, 0)) == -EINTR) {
  }
  if (ready > 0) {
    unsigned char byte = 0;
    const long n = RawSyscall(SYS_read, guardian.pipe_read,
                              reinterpret_cast<long>(&byte), 1);
    if (n > 0 || !guardian.news->NeedsStops()) RawSyscall(SYS_exit, 0);
  }
  for (const int fd : {guardian.pipe_read, guardian.news_fd, guardian.duties}) {
    if (fd >= 0) RawSyscall(SYS_fcntl, fd, F_SETFD, 0);
  }
  // By a path whose name is not the program's, so that until it takes its
  // own name it shows as "exe", which `pkill ptzctl` does not match (by its
  // descriptor, the kernel may give it the program's name).
  const auto argv = reinterpret_cast<long>(guardian.argv);
  const auto envp = reinterpret_cast<long>(guardian.envp);
  RawSyscall(SYS_execve, reinterpret_cast<long>("/proc/self/exe"), argv, envp);
  RawSyscall(SYS_execveat, guardian.program, reinterpret_cast<long>(""), argv,
             envp, AT_EMPTY_PATH);
  RawSyscall(SYS_exit, 127);
  return 127;
}

// Starts the guardian as a process that shares the run's memory (see
// GuardSharingMemory): the run copies no page tables and no page that it
// writes later. -1 where that cannot be done (no /proc; an emulator that
// supports no such process), with errno set.
pid_t StartGuardianSharingMemory(const int pipe[2], int news_fd,
                                 const GuardianNews* news, int duties,
                                 pid_t run) {
  // A stack for the guardian until it executes afresh (it needs a fraction
  // of a page), never given back: it may still be on it when the run ends.
  constexpr size_t kStackSize = size_t{16} * 1024;
  const int program = open("/proc/self/exe", O_PATH | O_CLOEXEC);
  if (program < 0) return -1;
  void* const stack =
      mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) {
    const int mmap_error = errno;
    close(program);
    errno = mmap_error;
    return -1;
  }
  SharingGuardian& guardian = sharing_guardian;
  guardian.program = program;
  guardian.pipe_read = pipe[0];
  guardian.pipe_write = pipe[1];
  guardian.news_fd = news_fd;
  guardian.duties = duties;
  guardian.news = news;
  const long values[kGuardianArguments] = {0, pipe[0], news_fd, duties, run};
  guardian.argv[0] = const_cast<char*>(kGuardianName);
  for (int argument = kPipeArgument; argument < kGuardianArguments;
       ++argument) {
    std::snprintf(guardian.numbers[argument], sizeof guardian.numbers[argument],
                  "%ld", values[argument]);
    guardian.argv[argument] = guardian.numbers[argument];
  }
  guardian.envp = environ;
  const pid_t pid =
      clone(GuardSharingMemory, static_cast<char*>(stack) + kStackSize,
            CLONE_VM | SIGCHLD, &guardian);
  const int clone_error = errno;
  close(program);
  if (pid < 0) munmap(stack, kStackSize);
  errno = clone_error;
  return pid;
}
#else
pid_t StartGuardianSharingMemory(const int /*pipe*/[2], int /*news_fd*/,
                                 const GuardianNews* /*news*/, int /*duties*/,
                                 pid_t /*run*/) {
  errno = ENOSYS;
  return -1;
}
#endif

// The number in `text`, if it is one from 0 to `most`.
std::optional<long> Number(const char* text, long most) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > most) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

GuardianStart StartGuardian(int argc, char* argv[]) {
  // Before the guardian starts, so that the run and the guardian share the
  // description that holds the guardian's duty, and the page of news.
  const ptz_common::StopDuties duties =
      ptz_common::StopDuties::ForThisNetwork();
  const GuardianStart none{-1, nullptr, 0, 0, duties, {}};
  int news_fd = memfd_create("ptz-guardian-news", MFD_CLOEXEC);
  if (news_fd >= 0 && ftruncate(news_fd, sizeof(GuardianNews)) != 0) {
    close(news_fd);
    news_fd = -1;
  }
  void* const page =
      mmap(nullptr, sizeof(GuardianNews), PROT_READ | PROT_WRITE,
           news_fd >= 0 ? MAP_SHARED : MAP_SHARED | MAP_ANONYMOUS, news_fd, 0);
  int fds[2] = {-1, -1};
  if (page == MAP_FAILED || pipe2(fds, O_CLOEXEC) != 0) {
    if (news_fd >= 0) close(news_fd);
    return none;
  }
  auto* const news = new (page) GuardianNews;
  const pid_t run = getpid();
  pid_t guardian = news_fd >= 0 ? StartGuardianSharingMemory(fds, news_fd, news,
                                                             duties.fd(), run)
                                : -1;
  if (guardian < 0) {
    // A copy of the run that guards in place.
    guardian = fork();
    if (guardian == 0) {
      close(fds[1]);
      TakeGuardianName(argc, argv);
      return GuardianStart{-1, nullptr, 0,
                           0,  duties,  Guard(fds[0], duties.fd(), run, *news)};
    }
  }
  close(fds[0]);
  if (news_fd >= 0) close(news_fd);
  if (guardian < 0) {
    close(fds[1]);
    return none;
  }
  // Also here, so that no signal to the run's group can reach the guardian
  // before it has moved out.
  setpgid(guardian, guardian);
  duties.MarkAlive(run);
  guardian_news = news;
  TellGuardianOfFatalSignals();
  return GuardianStart{fds[1], news, guardian, run, duties, std::nullopt};
}

std::optional<GuardianCommandLine> ParseGuardianCommandLine(int argc,
                                                            char* argv[]) {
  if (argc != kGuardianArguments || std::strcmp(argv[0], kGuardianName) != 0) {
    return std::nullopt;
  }
  const std::optional<long> pipe = Number(argv[kPipeArgument], INT_MAX);
  const std::optional<long> news = Number(argv[kNewsArgument], INT_MAX);
  // A run without duties (no directory of its own to keep them in) says -1.
  const bool no_duties = std::strcmp(argv[kDutiesArgument], "-1") == 0;
  const std::optional<long> duties =
      no_duties ? -1 : Number(argv[kDutiesArgument], INT_MAX);
  const std::optional<long> run = Number(argv[kRunArgument], INT_MAX);
  // Its descriptors are above the standard streams, which it replaces.
  if (!pipe || !news || !duties || !run || *pipe <= STDERR_FILENO ||
      *news <= STDERR_FILENO || (!no_duties && *duties <= STDERR_FILENO) ||
      *run == 0) {
    return std::nullopt;
  }
  return GuardianCommandLine{static_cast<int>(*pipe), static_cast<int>(*news),
                             static_cast<int>(*duties),
                             static_cast<pid_t>(*run)};
}

std::optional<GuardianStart> TakeUpGuardianDuty(int argc, char* argv[]) {
  const std::optional<GuardianCommandLine> told =
      ParseGuardianCommandLine(argc, argv);
  struct stat pipe_status {};
  if (!told || fstat(told->pipe, &pipe_status) != 0 ||
      !S_ISFIFO(pipe_status.st_mode)) {
    return std::nullopt;
  }
  void* const page =
      mmap(nullptr, sizeof(GuardianNews), PROT_READ, MAP_SHARED, told->news, 0);
  if (page == MAP_FAILED) return std::nullopt;
  close(told->news);
  prctl(PR_SET_NAME, kGuardianName);
  const ptz_common::StopDuties duty(told->duties);
  return GuardianStart{-1,
                       nullptr,
                       0,
                       0,
                       duty,
                       Guard(told->pipe, duty.fd(), told->run,
                             *static_cast<const GuardianNews*>(page))};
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
