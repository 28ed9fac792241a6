#ifndef PTZCTL_DRIVER_CLIENT_H_
#define PTZCTL_DRIVER_CLIENT_H_

#include <chrono>
#include <optional>
#include <string>

#include "zor_ptz_driver_entry.pb.h"

namespace ptzctl {

// How one call ended.
struct CallResult {
  std::optional<bool> state;  // the reply's; nothing when the call failed
  int code = 0;               // the status code, 0 when the call succeeded
  std::string message;        // the failure's message, as it came
  // The call failed because no connection to the driver could be made, or
  // the one there was went away: the driver did not answer it. A status that
  // the driver sent itself, code 14 included, is not one.
  bool transport_failed = false;
};

// What a run asks of the driver: one blocking call per operation. The
// program's client speaks gRPC to the driver service; the tests' and the
// fuzz target's record or count. Calls may be made from two threads at once
// (a hold's stop while another call is in flight).
class DriverClient {
 public:
  virtual ~DriverClient() = default;

  virtual CallResult zmcPan(zmcentry::Direction direction) = 0;
  virtual CallResult zmcTilt(zmcentry::Direction direction) = 0;
  virtual CallResult zmcZoom(zmcentry::Direction direction) = 0;
  virtual CallResult zmcLight(bool on) = 0;
  virtual CallResult zmcReset(bool dummy) = 0;

  // Why no call can be made, or nothing when calls can be made.
  [[nodiscard]] virtual std::optional<std::string> Unusable() = 0;
  // Waits up to `limit` for the driver to accept a connection, letting the
  // first attempt finish however short `limit` is. True once it has; false
  // when `limit` passed first or a signal ended the wait.
  virtual bool AwaitDriver(std::chrono::nanoseconds limit) = 0;
  // Bounds the calls made from now on.
  virtual void set_call_timeout(std::chrono::milliseconds timeout) = 0;
};

}  // namespace ptzctl

#endif  // PTZCTL_DRIVER_CLIENT_H_
