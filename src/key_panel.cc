#include "key_panel.h"

#include <cstring>
#include <utility>
#include <vector>

#include "axes.h"
#include "common/escaping.h"

namespace ptzctl {

namespace {

constexpr char kBold[] = "\x1b[1m";
constexpr char kRed[] = "\x1b[31m";
constexpr char kPlain[] = "\x1b[0m";
constexpr char kEraseToEnd[] = "\x1b[K";

// A piece of the line and how it is shown in colour.
struct Piece {
  std::string text;
  const char* style = nullptr;  // none: plain
};

// The characters of UTF-8 text, which a terminal shows one column each
// (near enough: the line's own words are ASCII).
bool StartsCharacter(char byte) {
  return (static_cast<unsigned char>(byte) & 0xc0) != 0x80;
}

}  // namespace

KeyPanel::Terminal KeyPanel::TerminalFor(const char* term,
                                         const char* no_color) {
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    return Terminal::kDumb;
  }
  // NO_COLOR: set to anything but "", colour is off.
  return no_color != nullptr && *no_color != '\0' ? Terminal::kPlain
                                                  : Terminal::kColour;
}

void KeyPanel::Told(Axis axis, std::optional<zmcentry::Direction> direction) {
  axes_[axis] = direction;
  axes_known_[axis] = true;
  showing_keys_ = false;
}

void KeyPanel::Called(const CallRecord& call, const std::string& message) {
  last_ = CallSummary(call);
  showing_keys_ = false;
  last_failed_ = !call.state;
  if (last_failed_ && !message.empty()) {
    last_ += ": " + ptz_common::EscapeControlCharacters(message);
  }
  if (last_failed_) last_failure_ = last_;
}

void KeyPanel::Failed(std::string line) {
  while (!line.empty() && line.back() == '\n') line.pop_back();
  last_ = std::move(line);
  last_failure_ = last_;
  last_failed_ = true;
  showing_keys_ = false;
}

std::string KeyPanel::Redraw(size_t columns) const {
  std::vector<Piece> pieces;
  if (showing_keys_) pieces.push_back({kKeysLine});
  for (const Axis axis : kAxes) {
    if (showing_keys_) break;
    const std::optional<zmcentry::Direction> direction = axes_[axis];
    const bool moving = direction && *direction != zmcentry::stop;
    pieces.push_back({std::string(kAxisNames[axis]) + " "});
    pieces.push_back({!axes_known_[axis] ? "-"
                      : direction        ? DirectionName(*direction)
                                         : "?",
                      moving ? kBold : nullptr});
    pieces.push_back({"  "});
  }
  if (!showing_keys_) {
    pieces.push_back({std::string("light ") +
                      (light_ ? (*light_ ? "on" : "off") : "-") + "  | "});
    pieces.push_back({last_, last_failed_ ? kRed : nullptr});
  }

  // The last column stays empty: a character there would make some
  // terminals wrap at the next one.
  size_t room = columns > 1 ? columns - 1 : 0;
  std::string line = "\r";
  for (const Piece& piece : pieces) {
    std::string shown;
    for (const char byte : piece.text) {
      if (StartsCharacter(byte)) {
        if (room == 0) break;
        --room;
      }
      shown += byte;
    }
    if (shown.empty()) continue;
    const bool styled =
        terminal_ == Terminal::kColour && piece.style != nullptr;
    if (styled) line += piece.style;
    line += shown;
    if (styled) line += kPlain;
  }
  if (terminal_ == Terminal::kDumb) return line + std::string(room, ' ');
  return line + kEraseToEnd;
}

}  // namespace ptzctl
