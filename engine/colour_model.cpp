// The colour model. Components are ranked with a fixed tie order, because
// the ranks of the largest and middle components choose the hue formula;
// every division rounds as written, so a round trip stays within 3.
#include "colour_model.h"

#include "small_division.h"

namespace engine_internal {

namespace {

inline int32_t Larger(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace

// Ranked as: red and blue by blue > red, then green below both, between them
// (ties included) or above both; selections rather than branches, because
// in a photograph neighbouring pixels change rank unpredictably.
void RgbToHsv(const uint8_t* pixel, HsvColor* colour) {
  const int32_t red = pixel[0], green = pixel[1], blue = pixel[2];
  const int32_t blueOver = blue > red;
  const int32_t upper = Larger(red, blue), lower = Smaller(red, blue);
  const int32_t greenLow = green < lower;
  const int32_t greenHigh = green > upper;
  const int32_t largest = Larger(upper, green), smallest = Smaller(lower, green);
  const int32_t middle = red + green + blue - largest - smallest;

  colour->value = static_cast<uint16_t>(largest);
  const int32_t delta = largest - smallest;
  if (delta == 0) {
    colour->saturation = 0;
    colour->hue = kHueUndefined;
    return;
  }
  colour->saturation = static_cast<uint16_t>(DivideSmall(255 * delta + largest / 2, largest));

  // Only the quotient the sextant uses is taken.
  const HueSextant sextant = kHueSextants[blueOver + 2 * greenLow + 4 * greenHigh];
  const int32_t part = sextant.rises ? middle - smallest : largest - middle;
  const int32_t hue = sextant.base + DivideSmall(60 * part + delta / 2, delta);
  colour->hue = static_cast<uint16_t>(hue > 359 ? 359 : hue);
}

void HsvToRgb(const HsvColor* colour, uint8_t* pixel) {
  const int32_t value = colour->value;
  if (colour->hue == kHueUndefined || colour->saturation == 0) {
    pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(value);
    return;
  }
  // Unsigned: each division by a constant is then a multiply and a shift.
  uint32_t hue = colour->hue;
  if (hue > 360) hue -= 360;
  const uint32_t chroma = (static_cast<uint32_t>(value) * colour->saturation + 127) / 255;
  const int32_t low = value - static_cast<int32_t>(chroma);
  const int32_t rise = static_cast<int32_t>(((hue % 60) * chroma + 30) / 60);
  uint32_t sextant = hue / 60;
  if (sextant > 5) sextant = 0;
  const int32_t levels[4] = {value, low, value - rise, low + rise};
  for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(levels[kSextantOrder[sextant][c]]);
}

}  // namespace engine_internal
