// --keys: how a terminal's bytes become keys.
#include "keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ptzctl {
namespace {

// The keys of everything a terminal sends at once, then of what is left
// when no more comes.
std::vector<Key> Decoded(const std::vector<std::string>& reads) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const std::string& bytes : reads) {
    // Keys are taken out after each read, so a sequence split between reads has to survive in the
    // decoder: "\x1b", "[" and "D" give nothing until the last, then one kLeft.
    decoder.Feed(bytes);
    while (const auto key = decoder.Next()) keys.push_back(*key);
  }
  while (const auto key = decoder.Next(true)) keys.push_back(*key);
  return keys;
}

TEST(KeyDecoderTest, ReadsKeysAsTerminalsSendThem) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<Key> keys;
  };
  // A sequence is consumed whole, so the digits of "\x1b[15~" never show up as keys and the "+"
  // after it still counts. Alt with q is one kOther and does not quit. A control byte inside a
  // sequence breaks it off: two kOther come out, and the q behind them is read normally. The byte
  // \x04 is Ctrl-D, which quits like q.
  const Case cases[] = {
      {"arrows",
       {"\x1b[A\x1b[B\x1b[C\x1b[D"},
       {Key::kUp, Key::kDown, Key::kRight, Key::kLeft}},
      {"application mode arrows", {"\x1bOC\x1bOD"}, {Key::kRight, Key::kLeft}},
      {"an arrow with a modifier", {"\x1b[1;2C"}, {Key::kRight}},
      {"a sequence in three reads", {"\x1b", "[", "D"}, {Key::kLeft}},
      {"pages", {"\x1b[5~\x1b[6~"}, {Key::kPageUp, Key::kPageDown}},
      {"another function key", {"\x1b[15~+"}, {Key::kOther, Key::kPlus}},
      {"plain keys",
       {"+- lrq?\x04"},
       {Key::kPlus, Key::kMinus, Key::kSpace, Key::kLight, Key::kReset,
        Key::kQuit, Key::kHelp, Key::kQuit}},
      {"capitals", {"LRQ"}, {Key::kLight, Key::kReset, Key::kQuit}},
      {"Esc alone", {"\x1b"}, {Key::kOther}},
      {"Alt with a key", {"\x1bq"}, {Key::kOther}},
      {"a broken sequence",
       {"\x1b[1\x01q"},
       {Key::kOther, Key::kOther, Key::kQuit}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decoded(c.reads), c.keys) << c.name;
  }
}

TEST(KeyDecoderTest, TheStartOfASequenceWaitsForItsRest) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[");
  // No key yet, and no kOther either: that is given for an unfinished sequence only when
  // Next(true) says that no more will come.
  EXPECT_EQ(decoder.Next(), std::nullopt);
  EXPECT_TRUE(decoder.waiting());
  decoder.Feed("C");
  EXPECT_EQ(decoder.Next(), Key::kRight);
  // The finished sequence leaves nothing behind to wait for.
  EXPECT_FALSE(decoder.waiting());
}

}  // namespace
}  // namespace ptzctl
