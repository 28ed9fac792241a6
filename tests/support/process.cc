/*
 * Starts programs with chosen standard streams and collects their output, exit status or end
 * signal. The constructor builds the pipes and spawns the child, and a reader thread fills the
 * output strings while it runs. Wait reaps the child and joins that thread, after which `result_`
 * is complete; WaitFor adds a time limit and also finishes through Wait. `pid_` is -1 once the
 * child is reaped, so that no signal goes to a process that has since got the same number.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "argv.h"

namespace testing_support {

namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec keeps these ends out of other children, where a stray write end would hold
    // back the end of file. The dup2 actions give the child copies without the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read_end = fds[0];
    write_end = fds[1];
  }
};

// Reads both pipes until both are closed, so that neither writer can block.
void Drain(int out_fd, int err_fd, ProcessResult& result) {
  std::array<pollfd, 2> fds = {pollfd{out_fd, POLLIN, 0},
                               pollfd{err_fd, POLLIN, 0}};
  std::array<std::string*, 2> sinks = {&result.out, &result.err};
  // poll skips negative descriptors, so a missing one needs no other care: with `out_fd` at -1 the
  // count starts at 1.
  int open = (out_fd >= 0 ? 1 : 0) + (err_fd >= 0 ? 1 : 0);
  while (open > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      // Any event counts, not just POLLIN: a closed writer may show only as POLLHUP, and read then
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

Process::Process(std::vector<std::string> argv, Output output, Input input) {
  std::vector<char*> args = ArgvOf(argv);
  std::optional<Pipe> in;
  if (input == Input::kPiped) in.emplace();

  Pipe out;
  Pipe err;
  if (output == Output::kStalled) {
    // Full before the program starts: its first write blocks.
    fcntl(out.write_end, F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    // Ends when a write fails because the pipe is full: at Linux's usual 65536 bytes, 16 blocks
    // fit and the 17th fails.
    while (write(out.write_end, block.data(), block.size()) > 0) {
    }
    // The child shares this flag through its copy of the descriptor; left set, its write would
    // fail with EAGAIN instead of blocking.
    fcntl(out.write_end, F_SETFL, 0);
    // Kept open, or the child's write would fail rather than block.
    stalled_reader_ = out.read_end;
    out.read_end = -1;
  } else if (output != Output::kCollected) {
    close(out.read_end);
    out.read_end = -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in) {
    posix_spawn_file_actions_adddup2(&actions, in->read_end, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (output == Output::kClosed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
  const int spawned =
      posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, Drain would never see the end of the output.
  close(out.write_end);
  close(err.write_end);
  if (in) {
    close(in->read_end);
    input_ = in->write_end;
  }

  if (spawned != 0) {
    if (out.read_end >= 0) close(out.read_end);
    close(err.read_end);
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // The descriptors are captured by value, as `out` and `err` end with the constructor; Drain
  // closes them.
  reader_ = std::thread([this, out_fd = out.read_end, err_fd = err.read_end] {
    Drain(out_fd, err_fd, result_);
  });
}

Process::~Process() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the child and joins the reader; destroying a thread that is still joinable would
    // terminate the test.
    Wait();
  }
}

void Process::Signal(int signal_number) const {
  if (pid_ > 0) kill(pid_, signal_number);
}

bool Process::Write(const std::string& text) const {
  if (input_ < 0) return false;
  // A reader that has gone must fail the write, not end the test.
  sigset_t pipe_signal;
  sigset_t before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n =
        write(input_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    written += static_cast<size_t>(n);
  }
  const timespec now{};
  // A SIGPIPE from write stays pending on this thread. It must be consumed before the old mask
  // returns, or it would be delivered then.
  while (sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written == text.size();
}

void Process::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

ProcessResult Process::Wait() {
  // A child that reads its input to the end would otherwise never exit.
  CloseInput();
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) result_.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.end_signal = WTERMSIG(status);
  }
  // Returns only when every holder of the write ends has closed them, including processes the
  // child left behind.
  if (reader_.joinable()) reader_.join();
  if (stalled_reader_ >= 0) {
    close(stalled_reader_);
    stalled_reader_ = -1;
  }
  return result_;
}

std::optional<ProcessResult> Process::WaitFor(std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid_, SIGKILL);
      Wait();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pid_ > 0) {
    // The loop has already reaped the child, so Wait must skip waitpid and only join and clean up.
    pid_ = -1;
    if (WIFEXITED(status)) result_.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.end_signal = WTERMSIG(status);
  }
  return Wait();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  // Reads up to the end of file without asking for a size, which /proc reports as 0.
  return {std::istreambuf_iterator<char>(file), {}};
}

std::string BesideThisProgram(const std::string& relative) {
  std::error_code error;
  const std::filesystem::path self =
      std::filesystem::read_symlink("/proc/self/exe", error);
  // From /build/tests/t, "../bin/p" gives /build/bin/p. If the link cannot be read, `self` is
  // empty and `relative` remains.
  return (self.parent_path() / relative).lexically_normal().string();
}

}  // namespace testing_support
