#ifndef PTZSIM_COMMAND_PROCESS_H_
#define PTZSIM_COMMAND_PROCESS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ptzsim {

// The command that ptzsim runs, in a process group of its own, so that a
// signal reaches everything it started, as under coreutils timeout.
class CommandProcess {
 public:
  // Starts `command` with ptzsim's standard streams, environment and working
  // directory, no signal blocked and SIGPIPE at its default. Nothing, with
  // the reason in `error` and the status that a shell gives such a command
  // (127 when it is not found, 126 otherwise) in `status`, when it cannot.
  static std::optional<CommandProcess> Start(
      const std::vector<std::string>& command, std::string* error, int* status);

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Its wait status once it has ended, and then only once; nothing while it
  // runs. With `adopted_too`, also reaps every other child that has ended:
  // those that the system hands to a PID 1 or a subreaper (the guardian of
  // a killed run, whose parent has gone) have nobody else to reap them.
  std::optional<int> Reap(bool adopted_too = false);
  // Sends `signal_number` to every process in its group, also to those it
  // left there when it ended.
  void SignalGroup(int signal_number) const;

 private:
  explicit CommandProcess(pid_t pid) : pid_(pid) {}

  pid_t pid_;
  bool reaped_ = false;
};

}  // namespace ptzsim

#endif  // PTZSIM_COMMAND_PROCESS_H_
