// The engine frame seen from the destination: what a run leaves behind when
// Esc stops it part way.
#include <algorithm>

#include "pass_harness.h"
#include "z32base.h"

namespace engine_internal {

namespace {

// Esc seen after row y of the tone pass: rows 0 to y hold (tone, 0, 0), the
// rest keeps what it held before the run.
TEST(EngineFrame, EscInTheTonePassLeavesTheFinishedRows) {
  const int32_t width = 5, height = 6;
  for (int32_t pressAt : {1, 3, 6}) {
    BufferHandle source = z32tNewImage(width, height);
    BufferHandle destination = z32tNewImage(width, height);
    Picture pixels = MakePicture(width, height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int i = 3 * x;
        pixels.at(x, y) = {static_cast<uint8_t>(40 * y + 9 * i),
                           static_cast<uint8_t>(40 * y + 9 * i + 9),
                           static_cast<uint8_t>(40 * y + 9 * i + 18)};
      }
    }
    WritePicture(source, pixels);
    const Picture before = ReadPicture(destination, width, height);
    CharcoalParams params = {5, 5, 50};
    HostCallbackRecord record = {1, nullptr, 0, 0, 100};
    EffectRequest request = {source, destination, &params, kPixelFormatRgb24, 0, &record};
    c32tReset();
    c32tPressEscAtPoll(pressAt);
    EXPECT_EQ(ApplyEffect(&request), 5200);
    c32tPressEscAtPoll(0);
    Picture after = ReadPicture(destination, width, height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const Pixel p = pixels.at(x, y);
        if (y < pressAt) {
          const int average = (p.b0 + p.b1 + p.b2) / 3;
          const int stretched = average >= 205  ? 255
                                : average <= 50 ? 0
                                                : (average - 50) * 255 / 155;
          const Pixel tone = {static_cast<uint8_t>(std::min(255, stretched + 15)), 0, 0};
          EXPECT_EQ(after.at(x, y), tone) << "x " << x << " y " << y;
        } else {
          EXPECT_EQ(after.at(x, y), before.pixels[y * width + x]) << "x " << x << " y " << y;
        }
      }
    }
    buf32Free(source);
    buf32Free(destination);
  }
  EXPECT_EQ(z32tViolations(), 0);
  EXPECT_EQ(z32tLiveBuffers(), 0);
}

}  // namespace

}  // namespace engine_internal
