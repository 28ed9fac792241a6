#ifndef PTZCTL_KEY_PANEL_H_
#define PTZCTL_KEY_PANEL_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "axes.h"
#include "remarks.h"
#include "zor_ptz_driver_entry.pb.h"

namespace ptzctl {

// The status line of --keys: what each axis and the light were last told,
// and the last call with its outcome and time (or the keys, after `?`). It
// is redrawn in place, cut to the terminal's width so that it never wraps,
// and a failure's message is escaped, so that nothing scrolls the screen.
class KeyPanel {
 public:
  // How the line is drawn on the terminal at hand.
  enum class Terminal {
    kColour,  // escape sequences, with bold and red
    kPlain,   // escape sequences without colour (NO_COLOR)
    kDumb,    // none at all (TERM dumb or unset): spaces erase the rest
  };
  // From the values of TERM and NO_COLOR (nullptr when unset).
  static Terminal TerminalFor(const char* term, const char* no_color);

  explicit KeyPanel(Terminal terminal) : terminal_(terminal) {}

  // What a move or stop call for `axis` told it; nothing when the call
  // failed, and the axis's direction is not known.
  void Told(Axis axis, std::optional<zmcentry::Direction> direction);
  [[nodiscard]] std::optional<zmcentry::Direction> told(Axis axis) const {
    return axes_[axis];
  }
  // The light, once a call has set it.
  void Lit(bool on) {
    light_ = on;
    showing_keys_ = false;
  }
  [[nodiscard]] std::optional<bool> light() const { return light_; }
  // A call and its outcome, with the failure's message.
  void Called(const CallRecord& call, const std::string& message);
  // A failure that is not a call's (-W's wait), as its failure line.
  void Failed(std::string line);
  // The keys, in place of the whole line until something changes.
  void ShowKeys() { showing_keys_ = true; }
  // A key that does nothing.
  void UnknownKey() {
    last_ = kKeysHint;
    last_failed_ = showing_keys_ = false;
  }

  // Carriage return, the line cut to `columns` - 1 characters, and an
  // erase to its end (or spaces to that width on a dumb terminal).
  [[nodiscard]] std::string Redraw(size_t columns) const;
  // The whole text of the run's last failure, which the line may have cut,
  // or "".
  [[nodiscard]] const std::string& last_failure() const {
    return last_failure_;
  }

  // Short enough for a terminal of 80 columns.
  static constexpr char kKeysLine[] =
      "<-/-> pan  up/down tilt  +/- zoom  space stop  l light  r reset  "
      "q quit";
  static constexpr char kKeysHint[] = "? shows the keys";

 private:
  Terminal terminal_;
  std::array<std::optional<zmcentry::Direction>, 3> axes_;
  std::array<bool, 3> axes_known_{};  // told at least once
  std::optional<bool> light_;
  std::string last_ = kKeysHint;
  bool last_failed_ = false;
  std::string last_failure_;
  bool showing_keys_ = false;
};

}  // namespace ptzctl

#endif  // PTZCTL_KEY_PANEL_H_
