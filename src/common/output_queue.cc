#include "common/output_queue.h"

#include <poll.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace ptz_common {

namespace {

// Writes all of `text`, or as much as the file takes before it fails.
// Returns 0, or the errno of the failure.
int WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // Someone else made the file non-blocking: wait as a blocking write
      // would.
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, -1);
    } else if (n == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace

struct OutputQueue::Shared {
  Shared(int out, int err, OutputLimits limits_given)
      : out_fd(out), err_fd(err), limits(std::move(limits_given)) {}

  const int out_fd;
  const int err_fd;
  const OutputLimits limits;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<int, std::string>> queued;  // the next one first
  size_t waiting = 0;    // bytes queued or being written
  uint64_t dropped = 0;  // texts that found no room
  bool writing = false;  // the thread holds one more, taken off the queue
  bool thread_started = false;
  // No thread could be started: whoever queues writes, one at a time.
  bool without_thread = false;
  bool closed = false;  // the owner has gone: end once the queue is empty
  bool cut_short = false;

  [[nodiscard]] bool AllWritten() const { return queued.empty() && !writing; }

  // Writes what is queued, in order, until nothing is; `lock` is held on
  // entry and on return, and not while writing.
  void WriteWhatIsQueued(std::unique_lock<std::mutex>& lock) {
    while (!queued.empty()) {
      const auto [fd, text] = std::move(queued.front());
      queued.pop_front();
      writing = true;
      lock.unlock();
      const int error = WriteAll(fd, text);
      if (error != 0 && limits.write_failed) limits.write_failed(error);
      lock.lock();
      writing = false;
      waiting -= text.size();
      changed.notify_all();
    }
  }

  void WriteQueued() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return !queued.empty() || closed; });
      if (queued.empty()) return;
      WriteWhatIsQueued(lock);
    }
  }
};

OutputQueue::OutputQueue(int out_fd, int err_fd, OutputLimits limits)
    : shared_(std::make_shared<Shared>(out_fd, err_fd, std::move(limits))) {}

OutputQueue::~OutputQueue() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->closed = true;
  shared_->changed.notify_all();
}

void OutputQueue::Out(std::string text) {
  Queue(shared_->out_fd, std::move(text));
}

void OutputQueue::Err(std::string text) {
  Queue(shared_->err_fd, std::move(text));
}

void OutputQueue::Queue(int fd, std::string text) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  if (text.size() > shared_->limits.max_waiting - shared_->waiting) {
    ++shared_->dropped;
    return;
  }
  shared_->waiting += text.size();
  shared_->queued.emplace_back(fd, std::move(text));
  if (!shared_->thread_started) {
    // Most runs print nothing, so the thread starts with the first text.
    shared_->thread_started = true;
    try {
      std::thread([shared = shared_] { shared->WriteQueued(); }).detach();
    } catch (const std::system_error&) {
      shared_->without_thread = true;
    }
  }
  if (shared_->without_thread) {
    // Unless another caller is writing, and takes this text too.
    if (!shared_->writing) shared_->WriteWhatIsQueued(lock);
    return;
  }
  shared_->changed.notify_all();
}

bool OutputQueue::Flush() {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->changed.wait(
      lock, [this] { return shared_->AllWritten() || shared_->cut_short; });
  return shared_->AllWritten();
}

bool OutputQueue::FlushFor(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->changed.wait_for(lock, limit,
                                   [this] { return shared_->AllWritten(); });
}

uint64_t OutputQueue::dropped() const {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->dropped;
}

void OutputQueue::CutShort() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->cut_short = true;
  shared_->changed.notify_all();
}

}  // namespace ptz_common
