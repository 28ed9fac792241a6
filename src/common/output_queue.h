#ifndef PTZ_COMMON_OUTPUT_QUEUE_H_
#define PTZ_COMMON_OUTPUT_QUEUE_H_

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace ptz_common {

// What an OutputQueue does when its reader is slow or gone.
struct OutputLimits {
  // Text queued beyond this many bytes waiting is dropped, and counted.
  size_t max_waiting = std::numeric_limits<size_t>::max();
  // Called on the writing thread with the errno of each failed write.
  std::function<void(int error)> write_failed;
};

// Text for standard output and standard error, written in the order it was
// queued by a thread of its own, so that a reader that stops reading holds
// that thread only: never a call, a stop or the end of a run. A write that
// fails (a reader that has gone, a full disk) loses only its own text. When
// no thread can be started, the caller that queues writes instead.
class OutputQueue {
 public:
  explicit OutputQueue(int out_fd = STDOUT_FILENO, int err_fd = STDERR_FILENO,
                       OutputLimits limits = {});
  // Lines still queued are left to the thread, which may be blocked.
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  void Out(std::string text);
  void Err(std::string text);

  // Returns once everything queued so far has been written (true), or once
  // CutShort() has been called, before or during the wait (false).
  bool Flush();
  // The same with a time limit instead: false when `limit` passed first.
  // What is left is then never waited for.
  bool FlushFor(std::chrono::milliseconds limit);
  // Ends every Flush(), now and later. Thread-safe.
  void CutShort();

  // How many texts were dropped so far for want of room.
  [[nodiscard]] uint64_t dropped() const;

 private:
  struct Shared;  // also the thread's, which may outlive this object
  void Queue(int fd, std::string text);

  std::shared_ptr<Shared> shared_;
};

}  // namespace ptz_common

#endif  // PTZ_COMMON_OUTPUT_QUEUE_H_
