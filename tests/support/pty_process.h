#ifndef PTZCTL_TESTS_PTY_PROCESS_H_
#define PTZCTL_TESTS_PTY_PROCESS_H_

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace testing_support {

// A program on a pseudo-terminal of its own, as a person runs it: the
// terminal is its standard input, output and error, and its controlling
// terminal, so that typed keys such as Ctrl-C reach it as signals. What it
// writes is collected while it runs.
class PtyProcess {
 public:
  // argv[0] is the program's path.
  explicit PtyProcess(std::vector<std::string> argv, unsigned short columns);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  void Signal(int signal_number) const;
  // Types `keys` on the terminal; false when that fails.
  [[nodiscard]] bool Type(const std::string& keys) const;
  // The terminal's modes, now and before the program started.
  [[nodiscard]] termios Modes() const;
  [[nodiscard]] const termios& modes_at_start() const {
    return modes_at_start_;
  }
  // What the program has written so far.
  [[nodiscard]] std::string Screen() const;
  // Waits for the end of the process; `out` holds what it wrote.
  ProcessResult Wait();

 private:
  pid_t pid_ = -1;
  int controller_ = -1;  // the terminal's controlling side
  int terminal_ = -1;    // the program's side, kept open to read its modes
  termios modes_at_start_{};
  mutable std::mutex mutex_;
  std::string screen_;
  std::atomic<bool> reading_{true};
  std::thread reader_;
  ProcessResult result_;
};

// Whether two sets of a terminal's modes are the same.
bool SameModes(const termios& a, const termios& b);

}  // namespace testing_support

#endif  // PTZCTL_TESTS_PTY_PROCESS_H_
