#include "guardian.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ptzctl {

namespace {

// The pipe's bytes: an axis set (0 to kAllAxes), the final word, or the
// number of the fault that is ending the process, flagged.
constexpr unsigned char kRunOverByte = 0x40;
constexpr unsigned char kFaultFlag = 0x80;

constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

int guardian_pipe = -1;
struct sigaction fault_actions_before[NSIG];

extern "C" void TellGuardianOfFault(int signal_number) {
  const auto byte = static_cast<unsigned char>(kFaultFlag | signal_number);
  (void)!write(guardian_pipe, &byte, 1);
  // Then whatever would have happened without this handler: with SA_NODEFER
  // the signal is taken at once.
  sigaction(signal_number, &fault_actions_before[signal_number], nullptr);
  raise(signal_number);
}

void TellGuardianOfFaults() {
  struct sigaction tell {};
  tell.sa_handler = TellGuardianOfFault;
  sigemptyset(&tell.sa_mask);
  tell.sa_flags = SA_NODEFER;
  for (const int signal_number : kFaultSignals) {
    sigaction(signal_number, &tell, &fault_actions_before[signal_number]);
  }
}

// Closes every descriptor from `first` on except `keep`.
void CloseAllFrom(unsigned first, unsigned keep) {
  if (keep > first) close_range(first, keep - 1, 0);
  if (close_range(keep + 1, ~0U, 0) == 0) return;
  for (int fd = static_cast<int>(keep) + 1; fd < 1024; ++fd) close(fd);
}

// Until the run ends. Returns only if it leaves stops to send.
AbruptEnd Guard(int pipe_read, pid_t run) {
  setpgid(0, 0);
  // Nothing of the run's but standard error, so that a reader of its output
  // sees the end when the run ends.
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
  }
  CloseAllFrom(STDERR_FILENO + 1, static_cast<unsigned>(pipe_read));

  GuardianNews news;
  unsigned char bytes[64];
  for (;;) {
    const ssize_t n = read(pipe_read, bytes, sizeof bytes);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) news.Hear(bytes[i]);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (!news.NeedsStops()) _exit(0);
  close(pipe_read);
  return AbruptEnd{news.maybe_moving, news.fatal_signal, run};
}

}  // namespace

GuardianStart StartGuardian() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t run = getpid();
  const pid_t guardian = fork();
  if (guardian == 0) {
    close(fds[1]);
    return GuardianStart{-1, Guard(fds[0], run)};
  }
  close(fds[0]);
  if (guardian < 0) {
    close(fds[1]);
    return {};
  }
  // Also here, so that no signal to the run's group can reach the guardian
  // before it has moved out.
  setpgid(guardian, guardian);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  guardian_pipe = fds[1];
  TellGuardianOfFaults();
  return GuardianStart{fds[1], std::nullopt};
}

void GuardianLink::Tell(AxisSet maybe_moving) const {
  const auto byte = static_cast<unsigned char>(maybe_moving);
  if (fd_ >= 0) (void)!write(fd_, &byte, 1);
}

void GuardianLink::RunOver() const {
  if (fd_ >= 0) (void)!write(fd_, &kRunOverByte, 1);
}

void GuardianNews::Hear(unsigned char byte) {
  if ((byte & kFaultFlag) != 0) {
    fatal_signal = byte & ~kFaultFlag;
  } else if (byte == kRunOverByte) {
    run_over = true;
  } else if (byte <= kAllAxes) {
    maybe_moving = byte;
    run_over = false;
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
