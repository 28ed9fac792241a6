// --keys' status line: what it shows, and how it fits the terminal.
#include "key_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace ptzctl {
namespace {

using ::testing::HasSubstr;

TEST(KeyPanelTest, ShowsWhatEachAxisAndTheLightWereToldAndTheLastCall) {
  KeyPanel panel(KeyPanel::Terminal::kPlain);
  panel.Told(kPan, zmcentry::posi);
  // A value of nullopt shows as "?", while an axis that was never told anything, like zoom here,
  // shows as "-".
  panel.Told(kTilt, std::nullopt);
  panel.Lit(true);
  panel.Called({"zmcLight on", true, 0, std::chrono::microseconds(1500)}, "");
  // 200 columns cut nothing, and the full comparison also shows that kPlain adds no colour and no
  // padding: it uses only the carriage return and the erase to the line's end.
  EXPECT_EQ(panel.Redraw(200),
            "\rpan posi  tilt ?  zoom -  light on  | zmcLight on -> state "
            "true in 1.5 ms\x1b[K");
}

TEST(KeyPanelTest, AFailureIsEscapedAndTheLineNeverWraps) {
  KeyPanel panel(KeyPanel::Terminal::kColour);
  panel.Told(kPan, zmcentry::nega);
  panel.Called({"zmcPan nega", std::nullopt, 14, std::chrono::milliseconds(2)},
               "no\r\ndriver \xc3\xa9t\xc3\xa9");
  // Wide enough that nothing is cut, so the whole failure can be looked for below.
  const std::string wide = panel.Redraw(400);
  EXPECT_THAT(wide, HasSubstr("\x1b[1mnega\x1b[0m"));
  // CR and LF come out as visible backslash sequences, since raw ones would move the cursor off
  // the status line; the UTF-8 bytes of the message pass unchanged.
  EXPECT_THAT(wide, HasSubstr("\x1b[31mzmcPan nega -> code 14 in 2.0 ms: "
                              "no\\r\\ndriver \xc3\xa9t\xc3\xa9\x1b[0m"));
  for (const size_t columns : {1, 10, 40, 80}) {
    KeyPanel plain(KeyPanel::Terminal::kPlain);
    plain.Called({"zmcPan nega", std::nullopt, 14, {}},
                 std::string(80, 'x') + "\xc3\xa9t\xc3\xa9");
    std::string line = plain.Redraw(columns);
    ASSERT_EQ(line.substr(0, 1), "\r");
    ASSERT_EQ(line.substr(line.size() - 3), "\x1b[K");
    // Takes off the leading "\r" (1 byte) and the trailing "\x1b[K" (3 bytes), leaving what the
    // terminal displays.
    line = line.substr(1, line.size() - 4);
    size_t shown = 0;
    // Counts characters, not bytes: UTF-8 continuation bytes look like 10xxxxxx and are skipped,
    // so 0xc3 0xa9 counts once.
    for (const char byte : line) shown += (byte & 0xc0) != 0x80 ? 1 : 0;
    // The last column stays free; at 1 column nothing is shown between the two sequences.
    EXPECT_EQ(shown, columns - 1) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  }
}

// A dumb terminal knows no escape sequence: spaces to the line's width
// erase what a longer line before it left; the failure is kept whole.
TEST(KeyPanelTest, ADumbTerminalGetsSpacesInsteadOfEscapes) {
  KeyPanel panel(KeyPanel::Terminal::kDumb);
  panel.Told(kPan, zmcentry::posi);
  const std::string message = std::string(100, 'x') + " end";
  panel.Called({"zmcPan posi", std::nullopt, 14, {}}, message);
  for (const size_t columns : {1, 30, 60}) {
    const std::string line = panel.Redraw(columns);
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    // All the text is ASCII, so bytes equal characters: at 30 columns, "\r" and 29 more.
    EXPECT_EQ(line.size(), columns) << "\r and columns - 1 characters";
  }
  panel.Called({"zmcPan stop", true, 0, {}}, "");
  const std::string shorter = panel.Redraw(200);
  EXPECT_EQ(shorter.size(), 200U);
  EXPECT_EQ(shorter.back(), ' ');
  // The call that succeeded since then does not clear the failure, and the cuts made by Redraw()
  // do not shorten it.
  EXPECT_EQ(panel.last_failure(),
            "zmcPan posi -> code 14 in 0.0 ms: " + message);
}

TEST(KeyPanelTest, TheTerminalDecidesOnEscapesAndNoColorOnColour) {
  using Terminal = KeyPanel::Terminal;
  struct Case {
    const char* term;
    const char* no_color;
    Terminal terminal;
  };
  // An empty no_color counts as unset. A terminal that is dumb, empty or unset decides first, so
  // no_color "1" does not turn the last case into kPlain.
  for (const Case& c : {Case{"xterm-256color", nullptr, Terminal::kColour},
                        Case{"xterm", "", Terminal::kColour},
                        Case{"xterm", "1", Terminal::kPlain},
                        Case{"dumb", nullptr, Terminal::kDumb},
                        Case{"", nullptr, Terminal::kDumb},
                        Case{nullptr, "1", Terminal::kDumb}}) {
    EXPECT_EQ(KeyPanel::TerminalFor(c.term, c.no_color), c.terminal)
        << (c.term != nullptr ? c.term : "(unset)");
  }
}

}  // namespace
}  // namespace ptzctl
