// How soon after the driver listens a run waiting for it with -W sends its
// first request: starts `ptzctl -W 30 -p 1` with no driver at the fixed port,
// starts the driver a moment later, and prints the time from the driver's
// start to the request's arrival (median and worst). The driver's start
// takes some of it. Needs port 48057 to itself.
// Usage: driver_wait PTZCTL [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "recording_driver.h"

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PTZCTL [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string ptzctl = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  std::vector<double> after_ms;
  for (int run = 0; run < runs; ++run) {
    testing_support::Process waiting({ptzctl, "-W", "30", "-p", "1"});
    // Long enough for several attempts to be refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testing_support::RecordingDriver driver;
    std::string error;
    const auto started = std::chrono::system_clock::now();
    if (!driver.Start("127.0.0.1:48057", {}, &error)) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return 1;
    }
    const testing_support::ProcessResult result = waiting.Wait();
    const auto calls = driver.calls();
    if (result.exit_status != 0 || calls.size() != 1) {
      std::fprintf(stderr, "%s: run %d failed: %s", argv[0], run,
                   result.out.c_str());
      return 1;
    }
    after_ms.push_back(
        std::chrono::duration<double, std::milli>(calls[0].time - started)
            .count());
  }
  std::sort(after_ms.begin(), after_ms.end());
  std::printf(
      "-W: the first request after the driver's start, %d runs: %.1f ms "
      "(median), %.1f ms (worst), %.1f ms (best)\n",
      runs, after_ms[after_ms.size() / 2], after_ms.back(), after_ms.front());
  return 0;
}
