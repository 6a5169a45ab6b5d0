// The engine frame seen from the destination: what a run leaves behind when
// Esc stops it part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../../host/z32base.h"
#include "../../standin/standin_controls.h"
#include "../effect_request.h"

namespace {

std::vector<uint8_t> ReadRows(BufferHandle buffer, int32_t width, int32_t height) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 3);
  for (int32_t y = 0; y < height; ++y) z32tReadRow(buffer, y, &bytes[static_cast<size_t>(y) * width * 3]);
  return bytes;
}

// Esc seen after row y of the tone pass: rows 0 to y hold (tone, 0, 0), the
// rest keeps what it held before the run.
TEST(EngineFrame, EscInTheTonePassLeavesTheFinishedRows) {
  const int32_t width = 5, height = 6;
  for (int32_t pressAt : {1, 3, 6}) {
    BufferHandle source = z32tNewImage(width, height);
    BufferHandle destination = z32tNewImage(width, height);
    std::vector<uint8_t> row(width * 3);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t i = 0; i < width * 3; ++i) row[i] = static_cast<uint8_t>(40 * y + 9 * i);
      z32tWriteRow(source, y, row.data());
    }
    const std::vector<uint8_t> before = ReadRows(destination, width, height);
    const std::vector<uint8_t> pixels = ReadRows(source, width, height);
    CharcoalParams params = {5, 5, 50};
    HostCallbackRecord record = {1, nullptr, 0, 0, 100};
    EffectRequest request = {source, destination, &params, 2, 0, &record};
    c32tReset();
    c32tPressEscAtPoll(pressAt);
    EXPECT_EQ(ApplyEffect(&request), 5200);
    c32tPressEscAtPoll(0);
    const std::vector<uint8_t> after = ReadRows(destination, width, height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const size_t at = (static_cast<size_t>(y) * width + x) * 3;
        if (y < pressAt) {
          const int average = (pixels[at] + pixels[at + 1] + pixels[at + 2]) / 3;
          const int stretched = average >= 205 ? 255 : average <= 50 ? 0 : (average - 50) * 255 / 155;
          EXPECT_EQ(after[at], std::min(255, stretched + 15)) << "x " << x << " y " << y;
          EXPECT_EQ(after[at + 1], 0);
          EXPECT_EQ(after[at + 2], 0);
        } else {
          for (int b = 0; b < 3; ++b) EXPECT_EQ(after[at + b], before[at + b]) << "y " << y;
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
