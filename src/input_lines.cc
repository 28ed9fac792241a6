/*
 * Cuts the bytes read from a descriptor into lines, handed out one per call. Next serves what is
 * buffered before it reads more, so the deadline and signals matter only once no whole line is
 * left. Two flags carry an ended input and a half-dropped line over to later calls.
 */
#include "input_lines.h"

#include <cerrno>

namespace ptzctl {

InputLines::InputLines(int fd, Interruption& interruption)
    : input_(fd, interruption) {}

SessionInput InputLines::Next(std::optional<Clock::time_point> deadline) {
  for (;;) {
    const size_t newline = buffer_.find('\n');
    // After the end, a remainder without a newline counts as a line: "a\nb" gives "a", then "b"
    // unterminated, then kEnd.
    if (newline != std::string::npos || (ended_ && !buffer_.empty())) {
      SessionInput input{SessionInput::kLine, buffer_.substr(0, newline)};
      input.unterminated = newline == std::string::npos;
      buffer_.erase(0, newline == std::string::npos ? newline : newline + 1);
      if (input.line.size() > kLongestSessionLine) {
        input.line.resize(kLongestSessionLine);
        input.too_long = true;
      }
      if (dropping_) {
        // The line's start was taken when it grew too long; this is its end.
        dropping_ = false;
        continue;
      }
      return input;
    }
    if (ended_) return SessionInput{SessionInput::kEnd};
    // Keeps a line without a newline from growing the buffer without bound: its first 65536 bytes
    // go out now.
    if (buffer_.size() > kLongestSessionLine && !dropping_) {
      SessionInput input{SessionInput::kLine,
                         buffer_.substr(0, kLongestSessionLine), true};
      buffer_.clear();
      dropping_ = true;
      return input;
    }
    if (dropping_) buffer_.clear();
    switch (input_.ReadSome(deadline, &buffer_)) {
      case InterruptibleInput::kRead:
        break;
      case InterruptibleInput::kEnd:
        ended_ = true;  // the last line, if any, comes next
        break;
      case InterruptibleInput::kDeadline:
        return SessionInput{SessionInput::kDeadline};
      case InterruptibleInput::kInterrupted:
        return SessionInput{SessionInput::kInterrupted};
      case InterruptibleInput::kFailed: {
        ended_ = true;
        // What came before the hang-up still goes out as the last line; other errors discard it,
        // and later calls return kEnd.
        if (input_.error() == EIO) break;  // a terminal that hung up
        buffer_.clear();
        SessionInput unreadable{SessionInput::kUnreadable};
        unreadable.error = input_.error();
        return unreadable;
      }
    }
  }
}

}  // namespace ptzctl
