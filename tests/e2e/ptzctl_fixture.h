// The fixture of ptzctl's end-to-end tests: the program as a shell script
// runs it, against the simulated driver service at the fixed address it
// calls.
#ifndef PTZCTL_TESTS_PTZCTL_FIXTURE_H_
#define PTZCTL_TESTS_PTZCTL_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "driver_service.h"
#include "process.h"
#include "recording_driver.h"

namespace testing_support {

inline constexpr char kDriverAddress[] = "127.0.0.1:48057";

// Requests as the driver receives them: the method and the request's bytes
// (the direction's field: none for nega, 1 for stop, 2 for posi; the
// light's: none for off).
using Request = std::pair<ptzsim::Method, std::string>;
inline const Request kPanPosi{ptzsim::Method::kPan, "\x08\x02"};
inline const Request kPanStop{ptzsim::Method::kPan, "\x08\x01"};
inline const Request kPanNega{ptzsim::Method::kPan, ""};
inline const Request kTiltPosi{ptzsim::Method::kTilt, "\x08\x02"};
inline const Request kTiltStop{ptzsim::Method::kTilt, "\x08\x01"};
inline const Request kTiltNega{ptzsim::Method::kTilt, ""};
inline const Request kZoomPosi{ptzsim::Method::kZoom, "\x08\x02"};
inline const Request kZoomStop{ptzsim::Method::kZoom, "\x08\x01"};
inline const Request kLightOn{ptzsim::Method::kLight, "\x08\x01"};
inline const Request kLightOff{ptzsim::Method::kLight, ""};
inline const Request kReset{ptzsim::Method::kReset, "\x08\x01"};

// ptzctl as a shell runs it (in a cross build, the emulator's wrapper).
inline const std::string& PtzctlPath() {
  static const std::string path = BesideThisProgram(PTZCTL_FROM_TESTS);
  return path;
}
// What a script reads on standard error when ptzctl rejects its words.
inline std::string RejectionText(const std::string& diagnostic) {
  std::string text = PtzctlPath();
  text.append(": ").append(diagnostic).append("\nUsage: ");
  text.append(PtzctlPath())
      .append(" -p <pan> -t <tilt> -z <zoom> -l <light>\n");
  return text;
}

class PtzctlTest : public ::testing::Test {
 protected:
  void StartDriver(ptzsim::Faults faults = {}) {
    std::string error;
    ASSERT_TRUE(driver_.Start(kDriverAddress, std::move(faults), &error))
        << error << "; port 48057 is taken by another program and this "
        << "system gives the test no private network to avoid it";
  }

  static std::vector<std::string> CommandLine(std::vector<std::string> words) {
    words.insert(words.begin(), PtzctlPath());
    return words;
  }

  static ProcessResult Ptzctl(std::vector<std::string> words,
                              Output output = Output::kCollected) {
    return RunProcess(CommandLine(std::move(words)), output);
  }

  // Waits until the driver has answered `answered` calls and holds
  // `in_flight` more.
  void AwaitDriver(size_t answered, int in_flight) {
    ASSERT_TRUE(Eventually([&] {
      return driver_.calls().size() == answered &&
             driver_.calls_in_flight() == in_flight;
    })) << "the driver answered "
        << driver_.calls().size() << " calls and holds "
        << driver_.calls_in_flight();
  }

  // The method and request bytes of each call, in arrival order.
  [[nodiscard]] std::vector<Request> Received() const {
    std::vector<Request> received;
    for (const ptzsim::CallRecord& call : driver_.calls()) {
      received.emplace_back(call.method, call.request);
    }
    return received;
  }

  RecordingDriver driver_;
};

}  // namespace testing_support

#endif  // PTZCTL_TESTS_PTZCTL_FIXTURE_H_
