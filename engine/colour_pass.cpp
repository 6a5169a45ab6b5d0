// Colour re-application and level blend. The grey of the two stroke planes
// (destination byte 0, strokeBuffer byte 0) takes the source pixel's hue at a
// saturation lowered by 30 and scaled by the source's value; then the
// destination is mixed with the untouched source, level percent charcoal.
#include "colour_model.h"
#include "engine_internal.h"

namespace {

enum { kSaturationFloor = 30 };

}  // namespace

bool RunColourPass(CharcoalRun* run) {
  for (int32_t y = 0; y < run->height; ++y) {
    for (int32_t x = 0; x < run->width; ++x) {
      uint8_t* out = PixelAt(run->destination, x, y);
      const int32_t grey = (out[0] + PixelAt(run->strokeBuffer, x, y)[0]) / 2;
      HsvColor colour;
      RgbToHsv(PixelAt(run->source, x, y), &colour);
      const int32_t saturation = colour.saturation;
      colour.saturation = static_cast<uint16_t>(
          saturation < kSaturationFloor ? 0 : (saturation - kSaturationFloor) * colour.value / 255);
      colour.value = static_cast<uint16_t>(grey);
      HsvToRgb(&colour, out);
    }
    if (!CountRow(run)) return false;
  }
  return true;
}

bool RunLevelBlendPass(CharcoalRun* run) {
  const int32_t level = run->level;
  for (int32_t y = 0; y < run->height; ++y) {
    for (int32_t x = 0; x < run->width; ++x) {
      const uint8_t* source = PixelAt(run->source, x, y);
      uint8_t* out = PixelAt(run->destination, x, y);
      for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<uint8_t>((out[c] * level + source[c] * (100 - level)) / 100);
      }
    }
    if (!CountRow(run)) return false;
  }
  return true;
}
