// Tone and threshold passes. Tone: the source's plain average, contrast-
// stretched from 50..205 to 0..255 and lifted by 15, into byte 0 of the
// destination (bytes 1 and 2 become 0); never below 15. Threshold: 255 where
// the tone exceeds toneThreshold, else 0. The one read of the source that
// the stroke and edge stages build on.
#include "engine_internal.h"
#include "processor_lanes.h"

namespace engine_internal {

namespace {

// The tone of every component sum 0..765, worked out once: a lookup is
// cheaper than the division by 3 and the stretch for each pixel.
struct ToneTable {
  uint8_t of[3 * 255 + 1];
  constexpr ToneTable() : of() {
    for (int32_t sum = 0; sum <= 3 * 255; ++sum) {
      int32_t average = sum / 3;
      int32_t stretched = average >= 205 ? 255 : average <= 50 ? 0 : (average - 50) * 255 / 155;
      int32_t tone = stretched + 15;
      of[sum] = static_cast<uint8_t>(tone > 255 ? 255 : tone);
    }
  }
};
constexpr ToneTable kToneTable;

uint8_t ToneOf(const uint8_t* pixel) { return kToneTable.of[pixel[0] + pixel[1] + pixel[2]]; }

void MaskRow(int32_t width, uint8_t threshold, const uint8_t* tones, uint8_t* mask) {
  for (int32_t x = 0; x < width; ++x) mask[x] = tones[x] > threshold ? 255 : 0;
}

}  // namespace

void ProduceToneRow(const CharcoalRun* run, int32_t y, uint8_t* tones) {
  // Bytes 3x + 1 and 3x + 2 of the row buffer keep the zeros it was allocated with.
  const BufferHandle source = run->source;
  uint8_t* row = run->rowBuffer;
  for (int32_t x = 0, width = run->width; x < width; ++x) {
    const uint8_t tone = ToneOf(PixelAt(source, x, y));
    tones[x] = tone;
    row[3 * x] = tone;
  }
  buf32Line(run->destination, y, kLineWrite, run->rowBuffer);
}

void ProduceMaskRow(int32_t width, uint8_t toneThreshold, const uint8_t* tones, uint8_t* mask) {
  RowWork<MaskRow>(width, toneThreshold, tones, mask);
}

}  // namespace engine_internal
