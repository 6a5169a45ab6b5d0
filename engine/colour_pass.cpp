// Colour re-application and level blend. The grey of the two stroke planes
// (strokeBuffer bytes 0 and 1) takes the source pixel's hue at a saturation
// lowered by 30 and scaled by the source's value; then it is mixed with the
// untouched source, level percent charcoal. Both rows are made while the
// source pixel is at hand: the tinted row goes to the destination, the
// blended one waits in strokeBuffer until the blend pass writes it out.
#include <string.h>

#include "colour_model.h"
#include "engine_internal.h"

namespace {

enum { kSaturationFloor = 30 };

void TintGrey(const uint8_t* source, int32_t grey, uint8_t* out) {
  HsvColor colour;
  RgbToHsv(source, &colour);
  const int32_t saturation = colour.saturation;
  colour.saturation = static_cast<uint16_t>(
      saturation < kSaturationFloor ? 0 : (saturation - kSaturationFloor) * colour.value / 255);
  colour.value = static_cast<uint16_t>(grey);
  HsvToRgb(&colour, out);
}

}  // namespace

void ProduceColourRow(CharcoalRun* run, int32_t y) {
  const int32_t level = run->level;
  for (int32_t x = 0; x < run->width; ++x) {
    uint8_t* work = PixelAt(run->strokeBuffer, x, y);
    const uint8_t* source = PixelAt(run->source, x, y);
    uint8_t* tinted = &run->rowBuffer[3 * x];
    TintGrey(source, (work[1] + work[0]) / 2, tinted);
    for (int c = 0; c < 3; ++c) {
      work[c] = static_cast<uint8_t>((tinted[c] * level + source[c] * (100 - level)) / 100);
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
