/*
 * Starts a simulated driver server whose callback appends each call to a list under a mutex, hands
 * out copies of that list, and polls a condition against a deadline for tests that wait on another
 * thread.
 */
#include "recording_driver.h"

#include <chrono>
#include <thread>
#include <utility>

namespace testing_support {

bool RecordingDriver::Start(const std::string& address, ptzsim::Faults faults,
                            std::string* error) {
  server_ = ptzsim::DriverServer::Start(
      address, std::move(faults),
      [this](const ptzsim::CallRecord& call) {
        const std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
      },
      error);
  return server_ != nullptr;
}

std::vector<ptzsim::CallRecord> RecordingDriver::calls() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

bool Eventually(const std::function<bool()>& done) {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    // The clock is read only after `done` has failed, so a condition that already holds succeeds
    // without a sleep.
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testing_support
