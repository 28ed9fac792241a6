#ifndef PTZCTL_INTERRUPTIBLE_INPUT_H_
#define PTZCTL_INTERRUPTIBLE_INPUT_H_

#include <chrono>
#include <optional>
#include <string>

#include "interruption.h"

namespace ptzctl {

// Reads a descriptor (standard input) as its bytes arrive, waiting until a
// deadline at most; a signal that ends calls ends the wait too. A descriptor
// that fails to read (a terminal that hung up) counts as its end.
class InterruptibleInput {
 public:
  using Clock = std::chrono::steady_clock;
  enum Result {
    kRead,         // bytes were appended
    kEnd,          // the end of input
    kDeadline,     // the deadline passed before any byte came
    kInterrupted,  // a signal ended the wait
  };

  InterruptibleInput(int fd, Interruption& interruption);
  ~InterruptibleInput();
  InterruptibleInput(const InterruptibleInput&) = delete;
  InterruptibleInput& operator=(const InterruptibleInput&) = delete;

  // Appends what is there to `*bytes`, or waits until `deadline` for some
  // (none: for as long as it takes).
  Result ReadSome(std::optional<Clock::time_point> deadline,
                  std::string* bytes);

 private:
  int fd_;
  Interruption& interruption_;
  int wake_[2] = {-1, -1};  // written to when a signal ends the wait
};

}  // namespace ptzctl

#endif  // PTZCTL_INTERRUPTIBLE_INPUT_H_
