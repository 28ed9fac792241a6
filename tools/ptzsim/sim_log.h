#ifndef PTZSIM_SIM_LOG_H_
#define PTZSIM_SIM_LOG_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "common/output_queue.h"

namespace ptzsim {

// How long the log's reader, and the reader of the messages, get at the end.
inline constexpr std::chrono::seconds kReaderGrace{1};

// ptzsim's own messages, on standard error through a queue of their own, so
// that neither their reader nor the log's can hold a call.
ptz_common::OutputQueue& Messages();
// One message: "ptzsim: MESSAGE".
void Say(const std::string& message);

// The log, one line per call, written by a thread of its own: calls are
// answered at full speed whatever its reader does. A line that cannot be
// written, or that finds no room, is lost, never silently: one message says
// so, serving goes on, and the exit status is 2.
class Log {
 public:
  // Log lines that the reader has not taken yet may hold this much memory;
  // past it, lines are dropped and counted.
  static constexpr size_t kBacklog = size_t{64} << 20;

  explicit Log(int fd);

  void Line(const std::string& line);
  void Lost(const std::string& why);
  // Gives the reader kReaderGrace to take what is left.
  void Finish();

  [[nodiscard]] bool lost() const { return lost_; }

 private:
  std::atomic<bool> lost_{false};
  std::atomic<bool> ending_{false};
  ptz_common::OutputQueue queue_;
};

}  // namespace ptzsim

#endif  // PTZSIM_SIM_LOG_H_
