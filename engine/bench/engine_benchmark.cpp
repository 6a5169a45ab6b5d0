// Time of one whole effect run on pictures of 1, 12 and 48 megapixels at
// stroke lengths 1, 5 and 10, on the native stand-in buffers (no Wine, no DLL
// boundary), with the stand-in's checks on and in its lean mode; with the
// buf32PointAddr calls a pixel.
#include <benchmark/benchmark.h>

#include <vector>

#include "effect_request.h"
#include "standin_controls.h"
#include "z32base.h"

namespace {

void BM_ApplyEffect(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  const int32_t height = static_cast<int32_t>(state.range(1));
  const int32_t strokeLength = static_cast<int32_t>(state.range(2));
  z32tSetLean(static_cast<int32_t>(state.range(3)));
  BufferHandle source = z32tNewImage(width, height);
  BufferHandle destination = z32tNewImage(width, height);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<uint8_t>((i * 7 + y * 13) ^ (i / 97));
    z32tWriteRow(source, y, row.data());
  }
  CharcoalParams params = {5, strokeLength, 50};
  HostCallbackRecord record = {0, nullptr, 0, 0, 100};
  EffectRequest request = {source, destination, &params, 2, 0, &record};
  z32tResetLog();
  for (auto _ : state) {
    if (ApplyEffect(&request) != 0) state.SkipWithError("the effect failed");
  }
  const double pixels = double(width) * height;
  state.counters["MP/s"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["calls/pixel"] =
      double(z32tPointAddrCalls()) / (pixels * double(state.iterations()));
  buf32Free(source);
  buf32Free(destination);
  z32tSetLean(0);
}

void Pictures(benchmark::internal::Benchmark* b) {
  b->ArgNames({"width", "height", "stroke", "lean"});
  const int32_t sizes[][2] = {{1155, 866}, {4000, 3000}, {8000, 6000}};  // 1, 12, 48 MP
  for (const auto& size : sizes) {
    for (int32_t stroke : {1, 5, 10}) {
      for (int32_t lean : {0, 1}) b->Args({size[0], size[1], stroke, lean});
    }
  }
}

BENCHMARK(BM_ApplyEffect)->Apply(Pictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
