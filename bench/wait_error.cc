// How precisely -w waits, as the driver sees it: runs
// `ptzctl -p 1 -w SECONDS -p 0` again and again against a driver at the
// fixed port, and prints how much longer than SECONDS the gap between the
// two requests was (median and worst). Needs port 48057 to itself.
// Usage: wait_error PTZCTL [RUNS [SECONDS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process.h"
#include "recording_driver.h"

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PTZCTL [RUNS [SECONDS]]\n", argv[0]);
    return 2;
  }
  const std::string ptzctl = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
  const std::string seconds = argc > 3 ? argv[3] : "0.1";
  const std::chrono::duration<double> wait(
      std::strtod(seconds.c_str(), nullptr));

  testing_support::RecordingDriver driver;
  std::string error;
  if (!driver.Start("127.0.0.1:48057", {}, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  std::vector<double> late_ms;
  for (int run = 0; run < runs; ++run) {
    const size_t before = driver.calls().size();
    const testing_support::ProcessResult result = testing_support::RunProcess(
        {ptzctl, "-p", "1", "-w", seconds, "-p", "0"});
    const auto calls = driver.calls();
    if (result.exit_status != 0 || calls.size() != before + 2) {
      std::fprintf(stderr, "%s: run %d failed: %s", argv[0], run,
                   result.out.c_str());
      return 1;
    }
    const std::chrono::duration<double, std::milli> gap =
        calls[before + 1].time - calls[before].time;
    late_ms.push_back(gap.count() - wait.count() * 1000);
  }
  std::sort(late_ms.begin(), late_ms.end());
  std::printf(
      "-w %s as the driver sees it, %d runs: %.3f ms late (median), "
      "%.3f ms (worst), %.3f ms (best)\n",
      seconds.c_str(), runs, late_ms[late_ms.size() / 2], late_ms.back(),
      late_ms.front());
  return 0;
}
