// How a session's line is split into words.
#include "session_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ptzctl {
namespace {

// Checks how one line and a program name become an argc/argv pair. Blankness is reported apart
// from the words: "#-p 1" counts as blank and still yields its two words.
TEST(SessionWordsTest, SplitsAtBlanksAfterTheProgramsName) {
  struct Case {
    std::string line;
    std::vector<std::string> words;  // after the program's name
    bool blank;
  };
  for (const Case& c : {
           Case{"-p 1 -t -1", {"-p", "1", "-t", "-1"}, false},
           Case{" \t-w\t0.5  -r \r", {"-w", "0.5", "-r"}, false},
           Case{"", {}, true},
           Case{"   \t", {}, true},
           Case{"#-p 1", {"#-p", "1"}, true},
           Case{"-p 1 # a remark", {"-p", "1", "#", "a", "remark"}, false},
       }) {
    SessionWords words("ptzctl", c.line);
    EXPECT_EQ(words.blank(), c.blank) << c.line;
    // A wrong count has to end the test here, since the loop below indexes argv by the expected
    // words.
    ASSERT_EQ(words.argc(), static_cast<int>(c.words.size()) + 1) << c.line;
    EXPECT_STREQ(words.argv()[0], "ptzctl");
    for (size_t i = 0; i < c.words.size(); ++i) {
      EXPECT_EQ(words.argv()[i + 1], c.words[i]) << c.line;
    }
    EXPECT_EQ(words.argv()[words.argc()], nullptr);
  }
}

}  // namespace
}  // namespace ptzctl
