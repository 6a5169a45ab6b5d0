// Colour re-application and level blend. The grey of the two stroke planes
// (strokeBuffer bytes 0 and 1) takes the source's hue at a saturation lowered
// by 30 and scaled by the source's value, then is mixed with the source, level
// percent charcoal. Both are made while the source pixel is at hand: the tinted
// row goes to the destination, the blended one waits in strokeBuffer.
#include <string.h>

#include "colour_model.h"
#include "engine_internal.h"

namespace {

enum { kSaturationFloor = 30 };

// Whether the source's saturation, (255 x (largest - smallest) + largest / 2)
// / largest, falls below the floor: then the tint is the plain grey, and the
// colour model has nothing to do.
bool BelowSaturationFloor(const uint8_t* source) {
  int32_t largest = source[0], smallest = source[0];
  for (int c = 1; c < 3; ++c) {
    if (source[c] > largest) largest = source[c];
    if (source[c] < smallest) smallest = source[c];
  }
  return 255 * (largest - smallest) + largest / 2 < kSaturationFloor * largest || largest == 0;
}

void TintGrey(const uint8_t* source, int32_t grey, uint8_t* out) {
  if (BelowSaturationFloor(source)) {
    out[0] = out[1] = out[2] = static_cast<uint8_t>(grey);
    return;
  }
  HsvColor colour;
  RgbToHsv(source, &colour);
  const uint32_t saturation = colour.saturation;
  colour.saturation = static_cast<uint16_t>(
      saturation < kSaturationFloor ? 0 : (saturation - kSaturationFloor) * colour.value / 255u);
  colour.value = static_cast<uint16_t>(grey);
  HsvToRgb(&colour, out);
}

}  // namespace

void ProduceColourRow(CharcoalRun* run, int32_t y) {
  // Unsigned, so that the division by 100 is one multiply and a shift.
  const uint32_t level = static_cast<uint32_t>(run->level), rest = 100 - level;
  for (int32_t x = 0; x < run->width; ++x) {
    uint8_t* work = PixelAt(run->strokeBuffer, x, y);
    const uint8_t* source = PixelAt(run->source, x, y);
    uint8_t* tinted = &run->rowBuffer[3 * x];
    TintGrey(source, (work[1] + work[0]) / 2, tinted);
    for (int c = 0; c < 3; ++c) {
      work[c] = static_cast<uint8_t>((tinted[c] * level + source[c] * rest) / 100);
    }
  }
  buf32Line(run->destination, y, kLineWrite, run->rowBuffer);
}

void ProduceBlendRow(CharcoalRun* run, int32_t y) {
  for (int32_t x = 0; x < run->width; ++x) {
    memcpy(&run->rowBuffer[3 * x], PixelAt(run->strokeBuffer, x, y), 3);
  }
  buf32Line(run->destination, y, kLineWrite, run->rowBuffer);
}
