#ifndef PTZCTL_KEYS_H_
#define PTZCTL_KEYS_H_

#include <chrono>
#include <optional>
#include <string>

#include "axes.h"
#include "zor_ptz_driver_entry.pb.h"

namespace ptzctl {

// The keys that --keys knows, as a terminal sends them.
enum class Key {
  kLeft,
  kRight,
  kUp,
  kDown,
  kPageUp,
  kPageDown,
  kPlus,
  kMinus,
  kSpace,
  kLight,  // l
  kReset,  // r
  kQuit,   // q, Ctrl-D (and Ctrl-C where the terminal sends it as a key)
  kHelp,   // ?
  kOther,  // any other key or sequence
};

// What a key asks for.
struct KeyAction {
  enum Kind { kMove, kStopAll, kToggleLight, kReset, kQuit, kShowKeys, kNone };
  Kind kind = kNone;
  Axis axis = kPan;  // of a move
  zmcentry::Direction direction = zmcentry::stop;
};
KeyAction ActionFor(Key key);

// Splits what a terminal sends into keys. An escape sequence may arrive in
// parts: what is left of one waits for the rest, unless no more came in
// kEscapeWait, when it is a key of its own (Esc, or Alt with a key).
class KeyDecoder {
 public:
  static constexpr std::chrono::milliseconds kEscapeWait{50};

  void Feed(const std::string& bytes) { pending_ += bytes; }
  // The next whole key; nothing when more bytes must come first. With
  // `no_more_coming`, the start of a sequence is taken as it is.
  std::optional<Key> Next(bool no_more_coming = false);
  // Part of a sequence waits for the rest.
  [[nodiscard]] bool waiting() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace ptzctl

#endif  // PTZCTL_KEYS_H_
