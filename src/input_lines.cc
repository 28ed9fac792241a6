#include "input_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace ptzctl {

InputLines::InputLines(int fd, Interruption& interruption)
    : fd_(fd), interruption_(interruption) {}

InputLines::~InputLines() {
  for (const int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

SessionInput InputLines::Next(std::optional<Clock::time_point> deadline) {
  for (;;) {
    const size_t newline = buffer_.find('\n');
    if (newline != std::string::npos || (ended_ && !buffer_.empty())) {
      SessionInput input{SessionInput::kLine, buffer_.substr(0, newline)};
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
    if (buffer_.size() > kLongestSessionLine && !dropping_) {
      SessionInput input{SessionInput::kLine,
                         buffer_.substr(0, kLongestSessionLine), true};
      buffer_.clear();
      dropping_ = true;
      return input;
    }
    if (dropping_) buffer_.clear();
    SessionInput::Kind stopped = SessionInput::kEnd;
    if (!Fill(deadline, &stopped)) {
      if (stopped == SessionInput::kEnd) continue;  // the last line, if any
      return SessionInput{stopped};
    }
  }
}

bool InputLines::Fill(std::optional<Clock::time_point> deadline,
                      SessionInput::Kind* stopped) {
  // Made at the first wait, so that a run without a session pays nothing.
  if (wake_[0] < 0 && pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_[0] = wake_[1] = -1;
  }
  const ArmedCall armed(&interruption_, [this] {
    const char byte = 0;
    if (wake_[1] >= 0) (void)!write(wake_[1], &byte, 1);
  });
  pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    if (interruption_.EndsCalls()) {
      *stopped = SessionInput::kInterrupted;
      return false;
    }
    timespec timeout{};
    timespec* limit = nullptr;
    if (deadline) {
      const auto left =
          std::max(Clock::duration::zero(), *deadline - Clock::now());
      const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
      timeout.tv_sec = static_cast<time_t>(seconds.count());
      timeout.tv_nsec =
          static_cast<long>(std::chrono::nanoseconds(left - seconds).count());
      limit = &timeout;
    }
    const int ready = ppoll(watched, wake_[0] >= 0 ? 2 : 1, limit, nullptr);
    if (ready == 0) {
      *stopped = SessionInput::kDeadline;
      return false;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      *stopped = SessionInput::kEnd;
      return false;
    }
    if (watched[1].revents != 0) {
      char drained[16];
      while (read(wake_[0], drained, sizeof drained) > 0) {
      }
    }
    if (watched[0].revents == 0) continue;
    char bytes[4096];
    const ssize_t n = read(fd_, bytes, sizeof bytes);
    if (n > 0) {
      buffer_.append(bytes, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    ended_ = true;
    *stopped = SessionInput::kEnd;
    return false;
  }
}

}  // namespace ptzctl
