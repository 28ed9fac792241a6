#ifndef PTZCTL_INTERRUPTIBLE_INPUT_H_
#define PTZCTL_INTERRUPTIBLE_INPUT_H_

#include <chrono>
#include <optional>
#include <string>

#include "interruption.h"

namespace ptzctl {

// Reads a descriptor (standard input) as its bytes arrive, waiting until a
// deadline at most; a signal that ends calls ends the wait too.
class InterruptibleInput {
 public:
  using Clock = std::chrono::steady_clock;
  enum Result {
    kRead,         // bytes were appended
    kEnd,          // the end of input
    kDeadline,     // the deadline passed before any byte came
    kInterrupted,  // a signal ended the wait
    kFailed,       // the descriptor cannot be read (see error)
  };

  InterruptibleInput(int fd, Interruption& interruption);
  ~InterruptibleInput();
  InterruptibleInput(const InterruptibleInput&) = delete;
  InterruptibleInput& operator=(const InterruptibleInput&) = delete;

  // Appends what is there to `*bytes`, or waits until `deadline` for some
  // (none: for as long as it takes).
  Result ReadSome(std::optional<Clock::time_point> deadline,
                  std::string* bytes);
  // The errno of the read that failed: EIO for a terminal that hung up.
  [[nodiscard]] int error() const { return error_; }

 private:
  int fd_;
  Interruption& interruption_;
  int wake_[2] = {-1, -1};  // written to when a signal ends the wait
  int error_ = 0;
};

}  // namespace ptzctl

#endif  // PTZCTL_INTERRUPTIBLE_INPUT_H_
