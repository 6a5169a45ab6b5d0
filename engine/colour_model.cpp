// The colour model. Components are ranked with a fixed tie order, because
// the ranks of the largest and middle components choose the hue formula;
// every division rounds as written, so a round trip stays within 3.
#include "colour_model.h"

#include "small_division.h"

namespace {

struct RankedComponent {
  int32_t level;
  int32_t index;
};

}  // namespace

void RgbToHsv(const uint8_t* pixel, HsvColor* colour) {
  RankedComponent largest, middle, smallest;
  if (pixel[2] > pixel[0]) {
    largest = {pixel[2], 2};
    smallest = {pixel[0], 0};
  } else {
    largest = {pixel[0], 0};
    smallest = {pixel[2], 2};
  }
  const RankedComponent green = {pixel[1], 1};
  if (green.level < smallest.level) {
    middle = smallest;
    smallest = green;
  } else if (green.level <= largest.level) {
    middle = green;
  } else {
    middle = largest;
    largest = green;
  }

  colour->value = static_cast<uint16_t>(largest.level);
  const int32_t delta = largest.level - smallest.level;
  if (delta == 0) {
    colour->saturation = 0;
    colour->hue = kHueUndefined;
    return;
  }
  colour->saturation =
      static_cast<uint16_t>(DivideSmall(255 * delta + largest.level / 2, largest.level));

  // Sextants where the hue rises with the middle component, or falls: only
  // the quotient the sextant uses is taken.
  int32_t base, rises;
  switch (largest.index * 3 + middle.index) {
    case 0 * 3 + 1: base = 0; rises = 1; break;
    case 1 * 3 + 0: base = 60; rises = 0; break;
    case 1 * 3 + 2: base = 120; rises = 1; break;
    case 2 * 3 + 1: base = 180; rises = 0; break;
    case 2 * 3 + 0: base = 240; rises = 1; break;
    default: base = 300; rises = 0; break;  // largest 0, middle 2
  }
  const int32_t part = rises ? middle.level - smallest.level : largest.level - middle.level;
  const int32_t hue = base + DivideSmall(60 * part + delta / 2, delta);
  colour->hue = static_cast<uint16_t>(hue > 359 ? 359 : hue);
}

void HsvToRgb(const HsvColor* colour, uint8_t* pixel) {
  const int32_t value = colour->value;
  if (colour->hue == kHueUndefined || colour->saturation == 0) {
    pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(value);
    return;
  }
  int32_t hue = colour->hue;
  if (hue > 360) hue -= 360;
  const int32_t chroma = (value * colour->saturation + 127) / 255;
  const int32_t low = value - chroma;
  const int32_t rise = ((hue % 60) * chroma + 30) / 60;
  int32_t c0, c1, c2;
  switch (hue / 60) {
    case 1: c0 = value - rise; c1 = value; c2 = low; break;
    case 2: c0 = low; c1 = value; c2 = low + rise; break;
    case 3: c0 = low; c1 = value - rise; c2 = value; break;
    case 4: c0 = low + rise; c1 = low; c2 = value; break;
    case 5: c0 = value; c1 = low; c2 = value - rise; break;
    default: c0 = value; c1 = low + rise; c2 = low; break;
  }
  pixel[0] = static_cast<uint8_t>(c0);
  pixel[1] = static_cast<uint8_t>(c1);
  pixel[2] = static_cast<uint8_t>(c2);
}
