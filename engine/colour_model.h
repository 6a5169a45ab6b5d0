// Integer hue, saturation and value of a three-byte pixel, and back. Pure
// functions without state, safe from any thread.
#pragma once

#include <stdint.h>

namespace engine_internal {

struct HsvColor {
  uint16_t hue;         // 0..359, or kHueUndefined for a grey
  uint16_t saturation;  // 0..255
  uint16_t value;       // 0..255, the largest component
};

inline constexpr uint16_t kHueUndefined = 0x7FFF;

// Where the hue's sextant starts and whether the hue rises there with the
// middle component (or falls with it), by how green and blue stand to red:
// code = (blue > red) + 2 (green below both) + 4 (green above both). The
// colour model looks a sextant up; the colour lanes select among these bases.
struct HueSextant {
  int16_t base;
  int16_t rises;
};
inline constexpr HueSextant kHueSextants[6] = {
    {0, 1},    // red largest, green middle
    {180, 0},  // blue largest, green middle
    {300, 0},  // red largest, blue middle
    {240, 1},  // blue largest, red middle
    {60, 0},   // green largest, red middle
    {120, 1},  // green largest, blue middle
};

// The hue rises exactly where blue over red goes with green outside red and
// blue, which the colour lanes use in place of a lookup.
constexpr bool HueRisesWhereBlueOverMatchesGreenOutside() {
  for (int code = 0; code < 6; ++code) {
    const bool blueOver = (code & 1) != 0, greenOutside = (code & 6) != 0;
    if ((kHueSextants[code].rises != 0) != (blueOver == greenOutside)) return false;
  }
  return true;
}
static_assert(HueRisesWhereBlueOverMatchesGreenOutside());

// For each sextant of the hue (hue / 60), which of value, low, value - rise
// and low + rise each component takes on the way back.
inline constexpr uint8_t kSextantOrder[6][3] = {
    {0, 3, 1}, {2, 0, 1}, {1, 0, 3}, {1, 2, 0}, {3, 1, 0}, {0, 1, 2},
};

// Component 0 counts as red, 1 as green, 2 as blue; output keeps that order.
void RgbToHsv(const uint8_t* pixel, HsvColor* colour);
void HsvToRgb(const HsvColor* colour, uint8_t* pixel);

}  // namespace engine_internal
