#ifndef PTZCTL_TESTS_PROCESS_H_
#define PTZCTL_TESTS_PROCESS_H_

#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] is the program's path) to completion, with standard
// input closed, and collects what it writes.
ProcessResult RunProcess(std::vector<std::string> argv);

}  // namespace testing_support

#endif  // PTZCTL_TESTS_PROCESS_H_
