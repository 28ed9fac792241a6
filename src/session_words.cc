/*
 * Splits a line into words and lays them out as a getopt argument array.
 */
#include "session_words.h"

namespace ptzctl {

SessionWords::SessionWords(const char* program, const std::string& line) {
  words_.emplace_back(program);
  constexpr char kBlanks[] = " \t\r";
  for (size_t start = line.find_first_not_of(kBlanks);
       start != std::string::npos;) {
    const size_t end = line.find_first_of(kBlanks, start);
    words_.push_back(line.substr(start, end - start));
    start =
        end == std::string::npos ? end : line.find_first_not_of(kBlanks, end);
  }
  blank_ = words_.size() == 1 || words_[1].front() == '#';
  // Pointers are taken only once words_ is complete: adding a word later could move the strings
  // and leave them dangling.
  for (std::string& word : words_) pointers_.push_back(word.data());
  pointers_.push_back(nullptr);
}

}  // namespace ptzctl
