/*
 * Runs a program on a new pseudo-terminal and records what appears there. The constructor forks
 * the child onto the terminal, and a reader thread appends its output to `screen_` under `mutex_`,
 * from which Screen copies. The parent keeps the program's side open, so the modes stay readable
 * after the child ends; the child's exit therefore gives the reader no end of file, and Wait looks
 * for a quiet spell instead.
 */
#include "pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "argv.h"

namespace testing_support {

PtyProcess::PtyProcess(std::vector<std::string> argv, unsigned short columns) {
  controller_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller_ < 0 || grantpt(controller_) != 0 ||
      unlockpt(controller_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const std::string name = ptsname(controller_);
  terminal_ = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0) throw std::runtime_error("cannot open " + name);
  // Size and saved modes are settled before the fork, so the child starts with the width and
  // cannot yet have changed the modes.
  const winsize size{24, columns, 0, 0};
  ioctl(controller_, TIOCSWINSZ, &size);
  tcgetattr(terminal_, &modes_at_start_);

  // Built before the fork, since allocating in the child could deadlock on a lock another thread
  // held.
  std::vector<char*> args = ArgvOf(argv);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only what is safe between fork and exec in a process with threads.
    setsid();
    // Only a session leader without a terminal gains one by opening it, hence setsid first and no
    // O_NOCTTY.
    const int terminal = open(name.c_str(), O_RDWR);  // becomes controlling
    if (terminal < 0) _exit(127);
    for (int fd = 0; fd < 3; ++fd) dup2(terminal, fd);
    // A number of 2 or less is itself one of the standard streams and must stay open.
    if (terminal > 2) close(terminal);
    // A test that runs with signals blocked or ignored must not pass that on.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGINT, &default_action, nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  reader_ = std::thread([this] {
    pollfd watched{controller_, POLLIN, 0};
    while (reading_) {
      // The 20 ms limit lets the thread notice that the destructor cleared `reading_`.
      if (poll(&watched, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(controller_, buffer, sizeof buffer);
      if (n > 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        screen_.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        return;  // every program side is closed
      }
    }
  });
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  reading_ = false;
  // The reader must be gone before its descriptor is closed.
  if (reader_.joinable()) reader_.join();
  close(terminal_);
  close(controller_);
}

void PtyProcess::Signal(int signal_number) const {
  if (pid_ > 0) kill(pid_, signal_number);
}

bool PtyProcess::Type(const std::string& keys) const {
  return write(controller_, keys.data(), keys.size()) ==
         static_cast<ssize_t>(keys.size());
}

termios PtyProcess::Modes() const {
  termios modes{};
  tcgetattr(terminal_, &modes);
  return modes;
}

std::string PtyProcess::Screen() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return screen_;
}

ProcessResult PtyProcess::Wait() {
  if (pid_ <= 0) return result_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status)) result_.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.end_signal = WTERMSIG(status);
  // What it wrote is in the terminal by now; the reader takes the rest.
  for (std::string seen = Screen();;) {
    // Output counts as complete once 50 ms pass without a change to the screen.
    usleep(50'000);
    std::string now = Screen();
    if (now == seen) break;
    seen = std::move(now);
  }
  result_.out = Screen();
  return result_;
}

bool SameModes(const termios& a, const termios& b) {
  // Compared field by field, because a memcmp of the whole struct could trip over padding.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace testing_support
