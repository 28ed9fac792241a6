/*
 * Turns terminal bytes into keys, and keys into actions. Fed bytes collect in pending_, and Next
 * takes one key's bytes off its front, so a caller repeats it until it returns nothing. A byte
 * other than Esc is a key at once; Esc may open a sequence that is still incomplete, and there
 * no_more_coming decides between waiting and taking what is there. ActionFor is a separate step
 * without state.
 */
#include "keys.h"

#include <cstddef>

namespace ptzctl {

namespace {

constexpr char kEscape = '\x1b';
constexpr char kCtrlC = '\x03';
constexpr char kCtrlD = '\x04';

// The key of a cursor sequence's final byte (ESC [ A, or ESC O A in the
// keypad's application mode), with any modifiers ignored.
Key CursorKey(char final_byte) {
  switch (final_byte) {
    case 'A':
      return Key::kUp;
    case 'B':
      return Key::kDown;
    case 'C':
      return Key::kRight;
    case 'D':
      return Key::kLeft;
    default:
      return Key::kOther;
  }
}

// Each byte is judged alone, so a UTF-8 character of several bytes comes out as that many kOther
// keys.
Key PlainKey(char byte) {
  switch (byte) {
    case '+':
      return Key::kPlus;
    case '-':
      return Key::kMinus;
    case ' ':
      return Key::kSpace;
    case 'l':
    case 'L':
      return Key::kLight;
    case 'r':
    case 'R':
      return Key::kReset;
    case 'q':
    case 'Q':
    case kCtrlC:
    case kCtrlD:
      return Key::kQuit;
    case '?':
      return Key::kHelp;
    default:
      return Key::kOther;
  }
}

}  // namespace

// Without a default, the compiler can warn when a new Key is left out. kOther gives the empty
// action, whose kind is kNone.
KeyAction ActionFor(Key key) {
  using zmcentry::nega;
  using zmcentry::posi;
  switch (key) {
    case Key::kLeft:
      return {KeyAction::kMove, kPan, nega};
    case Key::kRight:
      return {KeyAction::kMove, kPan, posi};
    case Key::kUp:
      return {KeyAction::kMove, kTilt, posi};
    case Key::kDown:
      return {KeyAction::kMove, kTilt, nega};
    case Key::kPlus:
    case Key::kPageUp:
      return {KeyAction::kMove, kZoom, posi};
    case Key::kMinus:
    case Key::kPageDown:
      return {KeyAction::kMove, kZoom, nega};
    case Key::kSpace:
      return {KeyAction::kStopAll};
    case Key::kLight:
      return {KeyAction::kToggleLight};
    case Key::kReset:
      return {KeyAction::kReset};
    case Key::kQuit:
      return {KeyAction::kQuit};
    case Key::kHelp:
      return {KeyAction::kShowKeys};
    case Key::kOther:
      break;
  }
  return {};
}

std::optional<Key> KeyDecoder::Next(bool no_more_coming) {
  if (pending_.empty()) return std::nullopt;
  // The key is an argument, so it is read from pending_ before the erase.
  const auto take = [this](size_t bytes, Key key) {
    pending_.erase(0, bytes);
    return key;
  };
  if (pending_[0] != kEscape) return take(1, PlainKey(pending_[0]));
  if (pending_.size() == 1) {
    if (no_more_coming) return take(1, Key::kOther);  // Esc itself
    return std::nullopt;
  }
  if (pending_[1] == 'O') {  // SS3: one more byte
    if (pending_.size() >= 3) return take(3, CursorKey(pending_[2]));
    if (no_more_coming) return take(2, Key::kOther);
    return std::nullopt;
  }
  // Both bytes go together, so that Alt-q (Esc, q) does not quit.
  if (pending_[1] != '[') return take(2, Key::kOther);  // Alt with a key
  // CSI: parameters and intermediates up to a final byte in @ to ~.
  for (size_t at = 2; at < pending_.size(); ++at) {
    const auto byte = static_cast<unsigned char>(pending_[at]);
    // ESC [ 5 ~ ends at index 3: the parameters are "5", and four bytes are taken as kPageUp.
    if (byte >= 0x40 && byte <= 0x7e) {
      const std::string parameters = pending_.substr(2, at - 2);
      Key key = CursorKey(static_cast<char>(byte));
      if (byte == '~') {
        key = parameters == "5"   ? Key::kPageUp
              : parameters == "6" ? Key::kPageDown
                                  : Key::kOther;
      }
      return take(at + 1, key);
    }
    // The offending byte stays for the next call: ESC [ ESC [ A gives kOther, then kUp.
    if (byte < 0x20 || byte > 0x3f) return take(at, Key::kOther);  // broken
  }
  if (no_more_coming) return take(pending_.size(), Key::kOther);
  return std::nullopt;
}

}  // namespace ptzctl
