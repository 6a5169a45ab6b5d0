// Dialog units to pixels for the two layouts, measured from the OK button,
// whose template size is 50 x 14 units. The factors are single precision on
// purpose: a host that lays out its own bars the same way gets the same
// pixels.
#pragma once

#include <stdint.h>

// A point or a size in pixels.
struct PixelPair {
  int32_t x;
  int32_t y;
};

struct LayoutScale {
  float horizontal;
  float vertical;
};

// The dialog's frame and caption, from the system metrics.
struct WindowFrame {
  int32_t frameWidth;     // SM_CXDLGFRAME
  int32_t frameHeight;    // SM_CYDLGFRAME
  int32_t captionHeight;  // SM_CYCAPTION
};

enum {
  kOkWidthUnits = 50,
  kOkHeightUnits = 14,
  kCompactClientWidthUnits = 230,
  kCompactClientHeightUnits = 26,
  kCompactCancelOffsetUnits = 56,  // Cancel right of OK in the bar
  kFullCancelOffsetUnits = 17,     // Cancel below OK in the full dialog
};

LayoutScale MeasureLayoutScale(int32_t okWidth, int32_t okHeight);
// A length in dialog units as pixels, truncated toward zero.
int32_t ScaleUnits(int32_t units, float factor);
// The window size of the compact bar: its client area plus frame and caption.
PixelPair CompactWindowSize(LayoutScale scale, WindowFrame frame);
