#ifndef PTZCTL_TESTS_RECORDING_DRIVER_H_
#define PTZCTL_TESTS_RECORDING_DRIVER_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver_service.h"

namespace testing_support {

// The simulated driver as tests use it: it serves at an address and keeps
// every call it answers, in the order it answered them.
class RecordingDriver {
 public:
  // False, with the reason in `error`, when the address cannot be served.
  bool Start(const std::string& address, ptzsim::Faults faults,
             std::string* error);
  // Stops serving (waiting for the calls in flight); the record stays.
  void Stop() { server_.reset(); }

  [[nodiscard]] int port() const { return server_ ? server_->port() : 0; }
  [[nodiscard]] std::vector<ptzsim::CallRecord> calls() const;
  [[nodiscard]] int calls_in_flight() const {
    return server_ ? server_->calls_in_flight() : 0;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ptzsim::CallRecord> calls_;
  // Declared last, so that it stops before the record goes.
  std::unique_ptr<ptzsim::DriverServer> server_;
};

// Waits up to a minute (a loaded machine, an emulated program) until `done`
// holds; false if it never does.
bool Eventually(const std::function<bool()>& done);

}  // namespace testing_support

#endif  // PTZCTL_TESTS_RECORDING_DRIVER_H_
