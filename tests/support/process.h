#ifndef PTZCTL_TESTS_PROCESS_H_
#define PTZCTL_TESTS_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int end_signal = 0;    // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

enum class Output {
  kCollected,   // standard output is read to the end
  kReaderGone,  // standard output is a pipe whose reader has already closed
  kClosed,      // standard output is not open
  kStalled,     // standard output is a full pipe that nobody reads
};

enum class Input {
  kNull,   // standard input reads nothing (/dev/null)
  kPiped,  // standard input is a pipe that the test writes with Write()
};

// A program started with standard input at /dev/null or a pipe, whose
// output is collected while it runs.
class Process {
 public:
  // argv[0] is the program's path.
  explicit Process(std::vector<std::string> argv,
                   Output output = Output::kCollected,
                   Input input = Input::kNull);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  void Signal(int signal_number) const;
  // Writes `text` to a piped standard input; false when the reader has gone.
  [[nodiscard]] bool Write(const std::string& text) const;
  // The end of a piped standard input.
  void CloseInput();
  // Waits for the end of the process and of its output, after the end of
  // its input.
  ProcessResult Wait();
  // The same, unless the process is still running after `limit`: then it is
  // killed, and nothing is returned.
  std::optional<ProcessResult> WaitFor(std::chrono::seconds limit);

 private:
  pid_t pid_ = -1;
  int stalled_reader_ = -1;  // the read end of a kStalled output
  int input_ = -1;           // the write end of a kPiped input
  ProcessResult result_;
  std::thread reader_;
};

// Runs `argv` to completion and collects what it writes.
inline ProcessResult RunProcess(std::vector<std::string> argv,
                                Output output = Output::kCollected) {
  return Process(std::move(argv), output).Wait();
}

// The whole contents of the file at `path` ("" when it cannot be read), such
// as what /proc shows of a process.
std::string ReadFile(const std::string& path);

// `relative`, a path from the directory of the running test program. The
// build tells the tests where the programs are this way, so that a test's
// object file is the same in every checkout (and a compiler cache finds it).
std::string BesideThisProgram(const std::string& relative);

}  // namespace testing_support

#endif  // PTZCTL_TESTS_PROCESS_H_
