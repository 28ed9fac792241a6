#ifndef PTZCTL_DRIVER_CLIENT_H_
#define PTZCTL_DRIVER_CLIENT_H_

#include <chrono>
#include <optional>
#include <string>

#include "zor_ptz_driver_entry.pb.h"

namespace ptzctl {

// What a run asks of the driver: one blocking call per operation, each
// yielding the reply's `state`, or nothing when it failed (see last_code and
// last_message). The program's client speaks gRPC to the driver service; the
// tests' and the fuzz target's record or count.
class DriverClient {
 public:
  virtual ~DriverClient() = default;

  virtual std::optional<bool> zmcPan(zmcentry::Direction direction) = 0;
  virtual std::optional<bool> zmcTilt(zmcentry::Direction direction) = 0;
  virtual std::optional<bool> zmcZoom(zmcentry::Direction direction) = 0;
  virtual std::optional<bool> zmcLight(bool on) = 0;
  virtual std::optional<bool> zmcReset(bool dummy) = 0;

  // The status code of the last call: 0 when it succeeded.
  [[nodiscard]] virtual int last_code() const = 0;
  // The status message of the last call, as the driver sent it.
  [[nodiscard]] virtual const std::string& last_message() const = 0;

  // Why no call can be made, or nothing when calls can be made.
  [[nodiscard]] virtual std::optional<std::string> Unusable() const = 0;
  // Waits up to `limit` for the driver to accept a connection. True once it
  // has; false when `limit` passed first or a signal ended the wait.
  virtual bool AwaitDriver(std::chrono::nanoseconds limit) = 0;
  // Bounds the calls made from now on.
  virtual void set_call_timeout(std::chrono::milliseconds timeout) = 0;
};

}  // namespace ptzctl

#endif  // PTZCTL_DRIVER_CLIENT_H_
