#ifndef PTZCTL_KEYBOARD_H_
#define PTZCTL_KEYBOARD_H_

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <optional>

#include "interruptible_input.h"
#include "interruption.h"
#include "keys.h"

namespace ptzctl {

// What the keyboard of --keys has next.
struct KeyInput {
  enum Kind {
    kKey,          // `key` was pressed (or repeated)
    kEnd,          // the terminal is gone
    kDeadline,     // the deadline passed before a key came
    kInterrupted,  // a signal ended the wait
  };
  Kind kind = kEnd;
  Key key = Key::kOther;
};

// Whether --keys could take the terminal.
enum class KeyboardEntry {
  kEntered,
  kNoTerminal,    // standard input or output is not a terminal
  kInBackground,  // the run is not in the terminal's foreground
};

// The terminal that --keys reads keys from and draws its status line on;
// tests give their own.
class Keyboard {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Keyboard() = default;
  // Takes the terminal: each key comes as it is pressed, without echo.
  virtual KeyboardEntry Enter() = 0;
  // Gives the terminal its modes back; keys not yet read are dropped.
  virtual void Leave() = 0;
  // The terminal's width in columns.
  [[nodiscard]] virtual size_t Columns() const = 0;
  // The terminal's type, as TERM names it (nullptr when unknown).
  [[nodiscard]] virtual const char* Type() const = 0;
  // Waits for the next key, until `deadline` at most (none: for as long as
  // it takes).
  virtual KeyInput Next(std::optional<Clock::time_point> deadline) = 0;
};

// Standard input and output when they are a terminal. The terminal keeps
// its signal keys (Ctrl-C interrupts as in any run) except Ctrl-Z: a
// stopped run could not stop what it moves. For the same reason a run in
// the background (as under timeout(1)) is refused: the terminal would stop
// it at its first change of the terminal's modes.
class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(int in, int out, Interruption& interruption);
  ~TerminalKeyboard() override { Leave(); }
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  KeyboardEntry Enter() override;
  void Leave() override;
  [[nodiscard]] size_t Columns() const override;
  [[nodiscard]] const char* Type() const override;
  KeyInput Next(std::optional<Clock::time_point> deadline) override;

 private:
  int in_;
  int out_;
  InterruptibleInput input_;
  KeyDecoder decoder_;
  Clock::time_point last_read_{};
  bool ended_ = false;
  std::optional<termios> saved_;  // the modes to give back, once entered
};

}  // namespace ptzctl

#endif  // PTZCTL_KEYBOARD_H_
