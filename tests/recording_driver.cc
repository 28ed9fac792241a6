/*
 * Starts a driver server whose callback appends each call record to a list, and gives tests a copy
 * of that list; one mutex guards both the appending and the copying.
 */
#include "recording_driver.h"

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

}  // namespace testing_support
