#ifndef PTZCTL_INPUT_LINES_H_
#define PTZCTL_INPUT_LINES_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "interruptible_input.h"
#include "interruption.h"

namespace ptzctl {

// What a session's source of lines has next.
struct SessionInput {
  enum Kind {
    kLine,         // `line`, without its newline
    kEnd,          // the end of input: no line is left
    kDeadline,     // the deadline passed before a whole line came
    kInterrupted,  // a signal ended the wait
    kUnreadable,   // the source cannot be read: `error` says why
  };
  Kind kind = kEnd;
  std::string line;
  // The line was longer than kLongestSessionLine: its text is cut there, and
  // the rest of it was read and dropped.
  bool too_long = false;
  // The input ended before the line's newline came: whoever wrote it may
  // have died in the middle.
  bool unterminated = false;
  int error = 0;  // for kUnreadable, the errno
};

// The longest line a session takes: far more options than a run needs.
inline constexpr size_t kLongestSessionLine = size_t{64} * 1024;

// Where a session's lines come from; tests give their own.
class LineSource {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~LineSource() = default;
  // Waits for the next whole line, until `deadline` at most (none: for as
  // long as it takes). A last line without its newline comes unterminated.
  virtual SessionInput Next(std::optional<Clock::time_point> deadline) = 0;
};

// The lines that arrive on a descriptor (standard input), each taken as soon
// as its newline is in. A signal that ends calls ends the wait for a line.
// A terminal that hung up ends the input; any other failure to read (a
// directory, a closed standard input) makes it unreadable.
class InputLines : public LineSource {
 public:
  InputLines(int fd, Interruption& interruption);
  SessionInput Next(std::optional<Clock::time_point> deadline) override;

 private:
  InterruptibleInput input_;
  std::string buffer_;
  bool ended_ = false;
  bool dropping_ = false;  // the rest of a line that is too long
};

}  // namespace ptzctl

#endif  // PTZCTL_INPUT_LINES_H_
