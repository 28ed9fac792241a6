// The line that reports a failed call.
#include "failure_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ptzctl {
namespace {

TEST(FailureLineTest, EscapesControlCharactersOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"driver busy", "14: driver busy\n"},
      {"", "14: \n"},
      {"a\nb\rc\td", "14: a\\nb\\rc\\td\n"},
      {std::string("\0\x01\x1b[2J\x1f\x7f", 8),
       "14: \\x00\\x01\\x1b[2J\\x1f\\x7f\n"},
      // C1 controls: U+009B is CSI, as UTF-8 and as one byte.
      {"\xc2\x9b"
       "2J \xc2\x80\xc2\x9f \x9b \x85",
       "14: \\xc2\\x9b2J \\xc2\\x80\\xc2\\x9f \\x9b \\x85\n"},
      // Everything else as received: UTF-8 (also with 0x80 to 0x9F inside a
      // character, and U+00A0 just past C1), bytes that are not UTF-8, and
      // the backslash itself.
      {"caf\xc3\xa9 \xe2\x86\x92\xe2\x86\x9b \xc2\xa0 \xff\xfe\xc2 \\n ~",
       "14: caf\xc3\xa9 \xe2\x86\x92\xe2\x86\x9b \xc2\xa0 \xff\xfe\xc2 \\n "
       "~\n"},
  };
  for (const auto& [message, line] : cases) {
    EXPECT_EQ(FailureLine(14, message), line);
  }
}

}  // namespace
}  // namespace ptzctl
