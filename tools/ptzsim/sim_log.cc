/*
 * Sends ptzsim's messages and its log through two output queues, and tells of log trouble once.
 * Line looks for drops after queueing, the queue hands write errors to Lost, and Finish flushes
 * for a bounded time and then says how many lines were dropped.
 */
#include "sim_log.h"

#include <unistd.h>

#include <cstring>

namespace ptzsim {

ptz_common::OutputQueue& Messages() {
  // Never destroyed: its thread may be blocked in a write at the end.
  static auto* const messages =
      new ptz_common::OutputQueue(STDERR_FILENO, STDERR_FILENO);
  return *messages;
}

void Say(const std::string& message) {
  Messages().Err("ptzsim: " + message + "\n");
}

Log::Log(int fd)
    : queue_(fd, fd,
             {kBacklog, [this](int error) { Lost(std::strerror(error)); }}) {}

void Log::Line(const std::string& line) {
  queue_.Out(line + '\n');
  if (queue_.dropped() > 0) {
    Lost("its reader is " + std::to_string(kBacklog >> 20) +
         " MiB behind; lines are dropped");
  }
}

void Log::Lost(const std::string& why) {
  // The exchange lets one caller through, even when two threads report a loss together.
  if (lost_.exchange(true)) return;
  Say("cannot write the log (" + why + ")" +
      (ending_ ? "" : "; serving goes on"));
}

void Log::Finish() {
  // Set before the flush, so that a loss found from here on does not promise more serving.
  ending_ = true;
  if (!queue_.FlushFor(kReaderGrace)) {
    Lost("its reader has not taken it for " +
         std::to_string(kReaderGrace.count()) + " s");
  }
  if (const uint64_t dropped = queue_.dropped()) {
    Say(std::to_string(dropped) + " log lines were dropped");
  }
}

}  // namespace ptzsim
