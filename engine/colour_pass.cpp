// Colour re-application and level blend. Reads the two stroke planes
// (0..255) in the tone stage and packs their grey into maskBuffer; the grey
// takes the source's hue at a saturation lowered by 30 (0..225) and scaled
// by the source's value, then is mixed with the source, level percent
// charcoal. The tinted row goes to the destination, the blended to strokeBuffer.
#include <string.h>

#include "colour_model.h"
#include "engine_internal.h"
#include "processor_lanes.h"

namespace engine_internal {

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

// ---- the grey plane --------------------------------------------------------------

// The greys, read only row by row, go three rows to a maskBuffer row, which
// leaves two thirds of that buffer untouched.
void PackGreyRow(const CharcoalRun* run, uint8_t* packed, int32_t y, const uint8_t* greys) {
  const size_t width = static_cast<size_t>(run->width);
  memcpy(packed + y % 3 * width, greys, width);
  // A last row that leaves the buffer row part-filled goes with what is there.
  if (y % 3 == 2 || y == run->height - 1) buf32Line(run->maskBuffer, y / 3, kLineWrite, packed);
}

void UnpackGreyRow(const CharcoalRun* run, int32_t y, uint8_t* greys) {
  const BufferHandle maskBuffer = run->maskBuffer;
  const int32_t first = y % 3 * run->width, end = first + run->width;
  // Bytes first..end - 1 of the buffer row, as PackGreyRow wrote them: whole
  // pixels in one call each between a first and a last pixel that may hold
  // only some of them, taken a byte (a call) at a time. Invariant: every byte
  // of the row once, none outside it, so no pixel past byte 3 x width - 1 is
  // asked for. Rows that start or end inside a pixel, buffer rows left
  // part-filled: GreyPlane.PackedGreysComeBackWhateverTheShape.
  auto byteAt = [&](int32_t byte) {
    greys[byte - first] = PixelAt(maskBuffer, byte / 3, y / 3)[byte % 3];
  };
  int32_t byte = first;
  for (; byte < end && (byte % 3 != 0 || byte + 3 > end); ++byte) byteAt(byte);
  for (; byte + 3 <= end; byte += 3) {
    memcpy(greys + (byte - first), PixelAt(maskBuffer, byte / 3, y / 3), 3);
  }
  for (; byte < end; ++byte) byteAt(byte);
}

void ProduceStrokeGreys(const CharcoalRun* run, ColourRows* rows, int32_t y,
                        const uint8_t* diagonal, const uint8_t* edge) {
  GreyOfStrokes(diagonal, edge, run->width, rows->greys);
  PackGreyRow(run, rows->packed, y, rows->greys);
}

// ---- colour and blend rows ---------------------------------------------------

void ProduceColourRow(const CharcoalRun* run, ColourRows* rows, int32_t y) {
  // The row is gathered from the host first, so that it can be worked on
  // eight pixels at a time; the blended row waits in strokeBuffer.
  UnpackGreyRow(run, y, rows->greys);
  const int32_t width = run->width;
  const BufferHandle source = run->source;
  uint8_t* red = rows->source;
  uint8_t* green = red + width;
  uint8_t* blue = green + width;
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* pixel = PixelAt(source, x, y);
    red[x] = pixel[0];
    green[x] = pixel[1];
    blue[x] = pixel[2];
  }
  const ColourRow row = {{red, green, blue}, rows->greys,    width,
                         run->values.level,  run->rowBuffer, rows->blended};
  if (!TintRowLanes(&row)) TintRowPlain(&row);
  buf32Line(run->destination, y, kLineWrite, run->rowBuffer);
  buf32Line(run->strokeBuffer, y, kLineWrite, rows->blended);
}

void ProduceBlendRow(const CharcoalRun* run, int32_t y) {
  const BufferHandle blended = run->strokeBuffer;
  uint8_t* row = run->rowBuffer;
  for (int32_t x = 0, width = run->width; x < width; ++x) {
    memcpy(&row[3 * x], PixelAt(blended, x, y), 3);
  }
  buf32Line(run->destination, y, kLineWrite, row);
}

}  // namespace engine_internal
