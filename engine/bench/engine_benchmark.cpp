// Time of one whole effect run on pictures of 1, 12 and 48 megapixels, on the
// native stand-in buffers (no Wine, no DLL boundary).
#include <benchmark/benchmark.h>

#include <vector>

#include "../../host/z32base.h"
#include "../../standin/standin_controls.h"
#include "../effect_request.h"

namespace {

void BM_ApplyEffect(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  const int32_t height = static_cast<int32_t>(state.range(1));
  BufferHandle source = z32tNewImage(width, height);
  BufferHandle destination = z32tNewImage(width, height);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i * 7 + y * 13) ^ (i / 97));
    z32tWriteRow(source, y, row.data());
  }
  CharcoalParams params = {5, 5, 50};
  HostCallbackRecord record = {0, nullptr, 0, 0, 100};
  EffectRequest request = {source, destination, &params, 2, 0, &record};
  for (auto _ : state) {
    if (ApplyEffect(&request) != 0) state.SkipWithError("the effect failed");
  }
  state.counters["MP/s"] = benchmark::Counter(double(width) * height / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  buf32Free(source);
  buf32Free(destination);
}

BENCHMARK(BM_ApplyEffect)
    ->Args({1155, 866})    // 1 MP
    ->Args({4000, 3000})   // 12 MP
    ->Args({8000, 6000})   // 48 MP
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
