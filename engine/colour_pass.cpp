// Colour re-application and level blend. The grey of the two stroke planes
// (worked out in the tone stage and left in maskBuffer) takes the source's
// hue at a saturation lowered by 30 and scaled by the source's value, then
// is mixed with the source, level percent charcoal. Both are made while the
// source pixel is at hand: the tinted row goes to the destination, the
// blended one waits in strokeBuffer.
#include <string.h>

#include "colour_model.h"
#include "engine_internal.h"
#include "processor_lanes.h"

namespace {

enum { kSaturationFloor = 30 };

// Below the floor the lowered saturation is 0 and the colour model gives
// back the plain grey, as it does for a source without hue.
void TintGrey(const uint8_t* source, int32_t grey, uint8_t* out) {
  HsvColor colour;
  RgbToHsv(source, &colour);
  const uint32_t saturation = colour.saturation;
  colour.saturation = static_cast<uint16_t>(
      saturation < kSaturationFloor ? 0 : (saturation - kSaturationFloor) * colour.value / 255u);
  colour.value = static_cast<uint16_t>(grey);
  HsvToRgb(&colour, out);
}

void Greys(const uint8_t* diagonal, const uint8_t* edge, int32_t width, uint8_t* grey) {
  for (int32_t x = 0; x < width; ++x) grey[x] = static_cast<uint8_t>((diagonal[x] + edge[x]) / 2);
}

}  // namespace

void TintRowPlain(const ColourRow* row) {
  // Unsigned, so that the division by 100 is one multiply and a shift.
  const uint32_t level = static_cast<uint32_t>(row->level), rest = 100 - level;
  for (int32_t x = 0; x < row->count; ++x) {
    const uint8_t source[3] = {row->source[0][x], row->source[1][x], row->source[2][x]};
    uint8_t* tinted = &row->tinted[3 * x];
    TintGrey(source, row->grey[x], tinted);
    for (int c = 0; c < 3; ++c) {
      row->blended[3 * x + c] = static_cast<uint8_t>((tinted[c] * level + source[c] * rest) / 100);
    }
  }
}

void GreyOfStrokes(const uint8_t* diagonal, const uint8_t* edge, int32_t width, uint8_t* grey) {
  RowWork<Greys>(diagonal, edge, width, grey);
}

void ProduceColourRow(CharcoalRun* run, int32_t y) {
  // The row is gathered from the host first, so that it can be worked on
  // eight pixels at a time; the blended row waits in strokeBuffer.
  UnpackGreyRow(run, y, run->greys);
  const int32_t width = run->width;
  const BufferHandle source = run->source;
  uint8_t* red = run->colourSource;
  uint8_t* green = red + width;
  uint8_t* blue = green + width;
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* pixel = PixelAt(source, x, y);
    red[x] = pixel[0];
    green[x] = pixel[1];
    blue[x] = pixel[2];
  }
  const ColourRow row = {{red, green, blue}, run->greys,     width,
                         run->level,         run->rowBuffer, run->blendRow};
  if (!TintRowLanes(&row)) TintRowPlain(&row);
  buf32Line(run->destination, y, kLineWrite, run->rowBuffer);
  buf32Line(run->strokeBuffer, y, kLineWrite, run->blendRow);
}

void ProduceBlendRow(CharcoalRun* run, int32_t y) {
  const BufferHandle blended = run->strokeBuffer;
  uint8_t* row = run->rowBuffer;
  for (int32_t x = 0, width = run->width; x < width; ++x) {
    memcpy(&row[3 * x], PixelAt(blended, x, y), 3);
  }
  buf32Line(run->destination, y, kLineWrite, row);
}
