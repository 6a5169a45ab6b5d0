// Layout arithmetic: each coordinate is scaled on its own, never derived
// from another, so rounding never accumulates across a row of buttons.
#include "dialog_layout.h"

namespace {

constexpr float kHorizontalPerPixel = 0.02f;       // 1 / 50
constexpr float kVerticalPerPixel = 1.0f / 14.0f;  // stored as 0.0714285746...

// The x87 unit keeps products in extended precision; a store through a
// volatile rounds them to single precision as the layout wants.
float RoundToSingle(float value) {
  volatile float stored = value;
  return stored;
}

}  // namespace

LayoutScale MeasureLayoutScale(int32_t okWidth, int32_t okHeight) {
  return {RoundToSingle(static_cast<float>(okWidth) * kHorizontalPerPixel),
          RoundToSingle(static_cast<float>(okHeight) * kVerticalPerPixel)};
}

int32_t ScaleUnits(int32_t units, float factor) {
  return static_cast<int32_t>(static_cast<double>(units) * static_cast<double>(factor));
}

PixelPair CompactWindowSize(LayoutScale scale, WindowFrame frame) {
  return {2 * frame.frameWidth + ScaleUnits(kCompactClientWidthUnits, scale.horizontal),
          2 * frame.frameHeight + frame.captionHeight +
              ScaleUnits(kCompactClientHeightUnits, scale.vertical)};
}
