#ifndef PTZCTL_TESTS_ARGV_H_
#define PTZCTL_TESTS_ARGV_H_

#include <string>
#include <vector>

namespace testing_support {

// An argument vector as main receives it (null-terminated, writable), over
// `words`, which must outlive it.
inline std::vector<char*> ArgvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace testing_support

#endif  // PTZCTL_TESTS_ARGV_H_
