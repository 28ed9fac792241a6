#include "keyboard.h"

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>

#include "stop_signals.h"

namespace ptzctl {

namespace {

constexpr size_t kColumnsUnknown = 80;

}  // namespace

TerminalKeyboard::TerminalKeyboard(int in, int out, Interruption& interruption)
    : in_(in), out_(out), input_(in, interruption) {}

KeyboardEntry TerminalKeyboard::Enter() {
  termios modes{};
  if (isatty(in_) != 1 || isatty(out_) != 1 || tcgetattr(in_, &modes) != 0) {
    return KeyboardEntry::kNoTerminal;
  }
  if (tcgetpgrp(in_) != getpgrp()) return KeyboardEntry::kInBackground;
  saved_ = modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  if (tcsetattr(in_, TCSANOW, &modes) != 0) {
    saved_.reset();
    return KeyboardEntry::kNoTerminal;
  }
  // Ctrl-\ stops as Ctrl-C does, and gives the terminal back.
  InterruptOnQuit();
  return KeyboardEntry::kEntered;
}

void TerminalKeyboard::Leave() {
  if (!saved_) return;
  // Given back even from the background, where the terminal would stop the
  // run for it unless SIGTTOU is blocked. TCSAFLUSH: a held key's last
  // repeats are not left for the shell.
  sigset_t terminal_output;
  sigset_t before;
  sigemptyset(&terminal_output);
  sigaddset(&terminal_output, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &terminal_output, &before);
  tcsetattr(in_, TCSAFLUSH, &*saved_);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  saved_.reset();
}

const char* TerminalKeyboard::Type() const { return std::getenv("TERM"); }

size_t TerminalKeyboard::Columns() const {
  winsize size{};
  if (ioctl(out_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return kColumnsUnknown;
  }
  return size.ws_col;
}

KeyInput TerminalKeyboard::Next(std::optional<Clock::time_point> deadline) {
  bool sequence_over = false;
  for (;;) {
    if (const auto key = decoder_.Next(sequence_over || ended_)) {
      return KeyInput{KeyInput::kKey, *key};
    }
    if (ended_) return KeyInput{KeyInput::kEnd};
    // The rest of an escape sequence comes at once, or not at all.
    std::optional<Clock::time_point> wait_until = deadline;
    const Clock::time_point sequence_end = last_read_ + KeyDecoder::kEscapeWait;
    if (decoder_.waiting()) {
      wait_until = deadline ? std::min(*deadline, sequence_end) : sequence_end;
    }
    std::string bytes;
    switch (input_.ReadSome(wait_until, &bytes)) {
      case InterruptibleInput::kRead:
        decoder_.Feed(bytes);
        last_read_ = Clock::now();
        break;
      case InterruptibleInput::kEnd:
      case InterruptibleInput::kFailed:  // a terminal that hung up
        ended_ = true;
        break;
      case InterruptibleInput::kDeadline:
        if (decoder_.waiting() && Clock::now() >= sequence_end) {
          sequence_over = true;
          break;
        }
        return KeyInput{KeyInput::kDeadline};
      case InterruptibleInput::kInterrupted:
        return KeyInput{KeyInput::kInterrupted};
    }
  }
}

}  // namespace ptzctl
