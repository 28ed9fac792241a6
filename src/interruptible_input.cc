/*
 * Waits with ppoll on the source and on a pipe of its own. While a read is armed, a signal raised
 * on another thread writes to that pipe, which wakes the wait, and the loop then asks the
 * Interruption whether to give up.
 */
#include "interruptible_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace ptzctl {

InterruptibleInput::InterruptibleInput(int fd, Interruption& interruption)
    : fd_(fd), interruption_(interruption) {}

InterruptibleInput::~InterruptibleInput() {
  for (const int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

InterruptibleInput::Result InterruptibleInput::ReadSome(
    std::optional<Clock::time_point> deadline, std::string* bytes) {
  // Made at the first wait, so that a run that reads nothing pays nothing.
  if (wake_[0] < 0 && pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_[0] = wake_[1] = -1;
  }
  // Armed before EndsCalls is checked: a signal between that check and ppoll leaves a byte in the
  // pipe, so ppoll returns at once. The callback runs under the Interruption's lock and must not
  // block.
  const ArmedCall armed(&interruption_, [this] {
    const char byte = 0;
    if (wake_[1] >= 0) (void)!write(wake_[1], &byte, 1);
  });
  pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    if (interruption_.EndsCalls()) return kInterrupted;
    timespec timeout{};
    timespec* limit = nullptr;
    if (deadline) {
      // Recomputed each round, so wake-ups do not lengthen the wait. With 2.5 s left, tv_sec is 2
      // and tv_nsec 500000000; a past deadline gives zero, which still takes input that is ready.
      const auto left =
          std::max(Clock::duration::zero(), *deadline - Clock::now());
      const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
      timeout.tv_sec = static_cast<time_t>(seconds.count());
      timeout.tv_nsec =
          static_cast<long>(std::chrono::nanoseconds(left - seconds).count());
      limit = &timeout;
    }
    const int ready = ppoll(watched, wake_[0] >= 0 ? 2 : 1, limit, nullptr);
    if (ready == 0) return kDeadline;
    if (ready < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return kFailed;
    }
    if (watched[1].revents != 0) {
      char drained[16];
      while (read(wake_[0], drained, sizeof drained) > 0) {
      }
    }
    // Hang-ups and errors set revents too, and the read below reports them.
    if (watched[0].revents == 0) continue;
    char read_now[4096];
    const ssize_t n = read(fd_, read_now, sizeof read_now);
    if (n > 0) {
      bytes->append(read_now, static_cast<size_t>(n));
      return kRead;
    }
    if (n == 0) return kEnd;
    if (errno == EINTR || errno == EAGAIN) continue;
    error_ = errno;
    return kFailed;
  }
}

}  // namespace ptzctl
