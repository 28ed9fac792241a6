// Feeds arbitrary command lines through ptzctl's option processing, with a
// client that only counts, and checks what must hold for any input. Words
// are separated by NUL bytes in the input.
#include <fcntl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "argv.h"
#include "command_line.h"
#include "run.h"

namespace {

class CountingClient final : public ptzctl::DriverClient {
 public:
  size_t calls = 0;
  size_t stops = 0;  // of them; a failed stop is sent again
  size_t failures = 0;

  ptzctl::CallResult zmcPan(zmcentry::Direction d) override { return Move(d); }
  ptzctl::CallResult zmcTilt(zmcentry::Direction d) override { return Move(d); }
  ptzctl::CallResult zmcZoom(zmcentry::Direction d) override { return Move(d); }
  ptzctl::CallResult zmcLight(bool /*on*/) override { return Outcome(); }
  ptzctl::CallResult zmcReset(bool dummy) override {
    if (!dummy) __builtin_trap();  // a reset is always sent with true
    return Outcome();
  }
  void set_call_timeout(std::chrono::milliseconds /*timeout*/) override {}
  [[nodiscard]] std::optional<std::string> Unusable() override {
    return std::nullopt;
  }
  // The driver is found, or not, as if it were a call.
  bool AwaitDriver(std::chrono::nanoseconds limit) override {
    if (limit < std::chrono::nanoseconds(0) || limit > ptzctl::kMaxWait)
      __builtin_trap();
    return Outcome().state.has_value();
  }

 private:
  ptzctl::CallResult Move(zmcentry::Direction direction) {
    if (!zmcentry::Direction_IsValid(direction)) __builtin_trap();
    if (direction == zmcentry::stop) ++stops;
    return Outcome();
  }
  // Every third call fails, so that both outcomes are exercised; a failed
  // call found no driver, so that the hint is exercised too.
  ptzctl::CallResult Outcome() {
    ptzctl::CallResult result;
    if (++calls % 3 != 0) {
      result.state = true;
      return result;
    }
    ++failures;
    result.code = 14;
    result.message =
        "failed to connect to all addresses; last error: UNKNOWN: "
        "ipv4:127.0.0.1:48057: Failed to connect to remote host: Connection "
        "refused";
    result.transport_failed = true;
    return result;
  }
};

// No signal arrives, and time passes only in a wait, at once; a wait is
// checked.
class NoInterruption : public ptzctl::Interruption {
 public:
  using Clock = ptzctl::Run::Clock;

  bool Wait(std::chrono::nanoseconds duration) override {
    if (duration < std::chrono::nanoseconds(0) || duration > ptzctl::kMaxWait)
      __builtin_trap();
    now_ += std::chrono::duration_cast<Clock::duration>(duration);
    return true;
  }
  [[nodiscard]] Clock::time_point now() const { return now_; }

 private:
  Clock::time_point now_{std::chrono::hours(1)};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"ptzctl", ""};
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<char*> argv = testing_support::ArgvOf(words);

  CountingClient client;
  NoInterruption interruption;
  // One for every input: the usage lines are not what is checked.
  static auto* const output =
      new ptz_common::OutputQueue(open("/dev/null", O_WRONLY | O_CLOEXEC),
                                  open("/dev/null", O_WRONLY | O_CLOEXEC));
  const ptzctl::RunOutcome outcome = ptzctl::RunCommandLine(
      static_cast<int>(words.size()), argv.data(), client, interruption,
      *output, ptzctl::GuardianLink(), /*stderr_is_terminal=*/true,
      /*lines=*/nullptr, /*keyboard=*/nullptr,
      [&interruption] { return interruption.now(); });
  const int status = outcome.status;
  if (outcome.signal != 0) __builtin_trap();
  // One call per option letter at most, but for the stops: one for each
  // option (its own, or its hold's), and each failed one sent again, which
  // at most every third call is. The status tells the truth.
  if (client.calls - client.stops > size) __builtin_trap();
  if (client.stops > 2 * size) __builtin_trap();
  switch (status) {
    case ptzctl::kExitSuccess:
      if (client.failures != 0) __builtin_trap();
      break;
    case ptzctl::kExitCallFailed:
      if (client.failures == 0) __builtin_trap();
      break;
    case ptzctl::kExitUsage:
      break;
    default:
      __builtin_trap();
  }
  return 0;
}
