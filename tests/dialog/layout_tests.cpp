// The layout arithmetic for OK buttons of several sizes: single-precision
// factors, each coordinate truncated on its own.
#include <gtest/gtest.h>

#include "dialog_layout.h"

namespace {

// A row gives the OK button's size and the pixels that must follow from it. Take 63 x 18: the bar
// is 230 x 1.26, cut to 289, plus two frames of 3, so 295 wide; its height is 33 plus 6 plus the
// caption's 18, so 57.
struct LayoutCase {
  int32_t okWidth, okHeight;
  double horizontal, vertical;  // the factors as single-precision values
  PixelPair compactSize;        // with frames 3 x 3 and a caption of 18
  PixelPair compactOk, compactCancel;
  PixelPair fullOk, fullCancel, fullOkSize;
};

TEST(DialogLayout, FactorsAndPositionsForOkButtonSizes) {
  const LayoutCase cases[] = {
      {75, 23, 1.5, 1.6428571939468384, {351, 66}, {9, 9}, {93, 9}, {267, 9}, {267, 37}, {75, 23}},
      {63,
       18,
       1.2599999904632568,
       1.2857143878936768,
       {295, 57},
       {7, 7},
       {78, 7},
       {224, 7},
       {224, 29},
       {62, 18}},
      {50, 14, 1.0, 1.0, {236, 50}, {6, 6}, {62, 6}, {178, 6}, {178, 23}, {50, 14}},
  };
  const WindowFrame frame = {3, 3, 18};
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.okWidth) + " x " + std::to_string(c.okHeight));
    const LayoutScale scale = MeasureLayoutScale(c.okWidth, c.okHeight);
    // Widening a float to double is exact, so this comparison catches a difference in the last
    // bit, such as a factor kept in double precision throughout.
    EXPECT_EQ(static_cast<double>(scale.horizontal), c.horizontal);
    EXPECT_EQ(static_cast<double>(scale.vertical), c.vertical);
    const PixelPair size = CompactWindowSize(scale, frame);
    EXPECT_EQ(size.x, c.compactSize.x);
    EXPECT_EQ(size.y, c.compactSize.y);
    // The order must match want below. The 50 x 14 row has factors of 1.0 and so shows the units
    // themselves: the offsets come to 56 for the bar's Cancel, from 62 less 6, and 17 for the full
    // dialog's, from 23 less 6.
    const PixelPair got[] = {
        {ScaleUnits(6, scale.horizontal), ScaleUnits(6, scale.vertical)},
        {ScaleUnits(6 + kCompactCancelOffsetUnits, scale.horizontal),
         ScaleUnits(6, scale.vertical)},
        {ScaleUnits(178, scale.horizontal), ScaleUnits(6, scale.vertical)},
        {ScaleUnits(178, scale.horizontal), ScaleUnits(6 + kFullCancelOffsetUnits, scale.vertical)},
        {ScaleUnits(kOkWidthUnits, scale.horizontal), ScaleUnits(kOkHeightUnits, scale.vertical)},
    };
    const PixelPair want[] = {c.compactOk, c.compactCancel, c.fullOk, c.fullCancel, c.fullOkSize};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(got[i].x, want[i].x) << i;
      EXPECT_EQ(got[i].y, want[i].y) << i;
    }
  }
}

}  // namespace
