/*
 * Keeps the first pthread_create error in one atomic, which any thread may set and
 * FailedThreadStart turns into text.
 */
#include "thread_starts.h"

#include <atomic>
#include <cstring>

namespace ptzctl {

namespace {

std::atomic<int> first_failure{0};

}  // namespace

void NoteThreadStart(int result) {
  int none = 0;
  // Only a 0 is replaced: after results 11 and 12, 11 stays.
  if (result != 0) first_failure.compare_exchange_strong(none, result);
}

std::optional<std::string> FailedThreadStart() {
  const int error = first_failure.load();
  if (error == 0) return std::nullopt;
  return std::string("cannot start a thread: ") + std::strerror(error);
}

}  // namespace ptzctl
