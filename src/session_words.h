#ifndef PTZCTL_SESSION_WORDS_H_
#define PTZCTL_SESSION_WORDS_H_

#include <string>
#include <vector>

namespace ptzctl {

// A line of a session as getopt takes a command line: its words, split at
// blanks (spaces and tabs), after the program's name. A line that holds no
// word, or whose first word starts with "#", is blank.
class SessionWords {
 public:
  SessionWords(const char* program, const std::string& line);
  SessionWords(const SessionWords&) = delete;
  SessionWords& operator=(const SessionWords&) = delete;

  [[nodiscard]] bool blank() const { return blank_; }
  [[nodiscard]] int argc() const { return static_cast<int>(words_.size()); }
  // getopt may permute it.
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;  // into words_, then a null pointer
  bool blank_ = true;
};

}  // namespace ptzctl

#endif  // PTZCTL_SESSION_WORDS_H_
