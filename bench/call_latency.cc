// The cost of one call inside a running ptzctl: a client that already has
// its connection, against the driver at localhost:48057 (the benchmark
// script starts ptzsim there).
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include "client.h"
#include "command_line.h"

namespace {

ZorPtzDriverClient& Client() {
  static ZorPtzDriverClient client(
      grpc::CreateChannel(ptzctl::kTarget, grpc::InsecureChannelCredentials()));
  return client;
}

void BM_Pan(benchmark::State& state) {
  ZorPtzDriverClient& client = Client();
  if (!client.zmcPan(zmcentry::stop)) {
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

}  // namespace

BENCHMARK_MAIN();
