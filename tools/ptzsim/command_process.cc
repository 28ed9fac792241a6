#include "command_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/escaping.h"

namespace ptzsim {

std::optional<CommandProcess> CommandProcess::Start(
    const std::vector<std::string>& command, std::string* error, int* status) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // ptzsim blocks the signals it waits for, and ignores SIGPIPE.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK |
                                            POSIX_SPAWN_SETSIGDEF |
                                            POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const int failed =
      posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    *error = "cannot run " + ptz_common::Quoted(command[0]) + ": " +
             std::strerror(failed);
    *status = failed == ENOENT ? 127 : 126;
    return std::nullopt;
  }
  // Also here, as a shell does, in case the child has not got that far: a
  // signal for the group must not miss it. An emulator may run the spawn as
  // a plain fork.
  setpgid(pid, pid);
  return CommandProcess(pid);
}

std::optional<int> CommandProcess::Reap(bool adopted_too) {
  std::optional<int> ended;
  for (;;) {
    if (reaped_ && !adopted_too) return ended;
    int wait_status = 0;
    const pid_t child = waitpid(adopted_too ? -1 : pid_, &wait_status, WNOHANG);
    if (child <= 0) return ended;
    if (child == pid_) {
      reaped_ = true;
      ended = wait_status;
    }
  }
}

void CommandProcess::SignalGroup(int signal_number) const {
  // The group keeps its number while anything is left in it, and the
  // number is not given to a new process until then.
  kill(-pid_, signal_number);
}

}  // namespace ptzsim
