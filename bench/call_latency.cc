// The cost of one call inside a running ptzctl: a client that already has
// its connection, against the driver at localhost:48057 (the benchmark
// script starts ptzsim there).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "client.h"
#include "common/stop_duties.h"
#include "constants.h"

namespace {

using ptzctl::ZorPtzDriverClient;

ZorPtzDriverClient& Client() {
  static ZorPtzDriverClient client(ptzctl::kTarget);
  return client;
}

void BM_Pan(benchmark::State& state) {
  ZorPtzDriverClient& client = Client();
  if (!client.zmcPan(zmcentry::stop).state) {
    state.SkipWithError("no driver at localhost:48057");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(client.zmcPan(zmcentry::posi));
  }
}
BENCHMARK(BM_Pan)->UseRealTime();

void BM_Reset(benchmark::State& state) {
  ZorPtzDriverClient& client = Client();
  for (auto _ : state) {
    benchmark::DoNotOptimize(client.zmcReset(true));
  }
}
BENCHMARK(BM_Reset)->UseRealTime();

// What a run with options pays at its start for the guardians' duties: the
// file opened, this run marked alive, and the duties of ended runs looked
// for (none here).
void BM_StopDutiesAtStart(benchmark::State& state) {
  for (auto _ : state) {
    const ptz_common::StopDuties duties =
        ptz_common::StopDuties::ForThisNetwork();
    duties.MarkAlive(getpid());
    benchmark::DoNotOptimize(duties.OwedByEndedRuns());
    close(duties.fd());
  }
}
BENCHMARK(BM_StopDutiesAtStart)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
