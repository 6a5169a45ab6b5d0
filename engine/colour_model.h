// Integer hue, saturation and value of a three-byte pixel, and back. Pure
// functions without state, safe from any thread.
#pragma once

#include <stdint.h>

struct HsvColor {
  uint16_t hue;         // 0..359, or kHueUndefined for a grey
  uint16_t saturation;  // 0..255
  uint16_t value;       // 0..255, the largest component
};

inline constexpr uint16_t kHueUndefined = 0x7FFF;

// For each sextant of the hue (hue / 60), which of value, low, value - rise
// and low + rise each component takes on the way back.
inline constexpr uint8_t kSextantOrder[6][3] = {
    {0, 3, 1}, {2, 0, 1}, {1, 0, 3}, {1, 2, 0}, {3, 1, 0}, {0, 1, 2},
};

// Component 0 counts as red, 1 as green, 2 as blue; output keeps that order.
void RgbToHsv(const uint8_t* pixel, HsvColor* colour);
void HsvToRgb(const HsvColor* colour, uint8_t* pixel);
