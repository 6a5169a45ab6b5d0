// The colour model: exact spot values, and every 8-bit colour round-tripped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../colour_model.h"

namespace {

TEST(ColourModel, RgbToHsvSpotValues) {
  struct Case {
    uint8_t pixel[3];
    HsvColor expected;
  };
  const Case cases[] = {
      {{200, 100, 50}, {20, 191, 200}},  {{255, 0, 1}, {359, 255, 255}},
      {{10, 20, 30}, {210, 170, 30}},    {{0, 0, 0}, {kHueUndefined, 0, 0}},
      {{77, 77, 77}, {kHueUndefined, 0, 77}}, {{0, 255, 255}, {180, 255, 255}},
      {{255, 255, 0}, {60, 255, 255}},   {{255, 0, 255}, {300, 255, 255}},
      {{1, 0, 0}, {0, 255, 1}},
  };
  for (const Case& c : cases) {
    HsvColor hsv = {};
    RgbToHsv(c.pixel, &hsv);
    EXPECT_EQ(hsv.hue, c.expected.hue) << int(c.pixel[0]) << "," << int(c.pixel[1]) << ","
                                       << int(c.pixel[2]);
    EXPECT_EQ(hsv.saturation, c.expected.saturation);
    EXPECT_EQ(hsv.value, c.expected.value);
  }
}

TEST(ColourModel, HsvToRgbSpotValues) {
  struct Case {
    HsvColor colour;
    uint8_t expected[3];
  };
  const Case cases[] = {
      {{20, 191, 200}, {200, 100, 50}},  {{359, 255, 255}, {255, 0, 4}},
      {{210, 170, 30}, {10, 20, 30}},    {{20, 135, 100}, {100, 65, 47}},
      {{90, 255, 255}, {127, 255, 0}},   {{123, 0, 99}, {99, 99, 99}},
      {{kHueUndefined, 200, 42}, {42, 42, 42}},
      {{360, 200, 180}, {180, 39, 39}},  {{0, 200, 180}, {180, 39, 39}},
      {{400, 200, 180}, {180, 133, 39}}, {{40, 200, 180}, {180, 133, 39}},
  };
  for (const Case& c : cases) {
    uint8_t pixel[3] = {};
    HsvToRgb(&c.colour, pixel);
    EXPECT_EQ(pixel[0], c.expected[0]) << "hue " << c.colour.hue << " sat "
                                       << c.colour.saturation << " value " << c.colour.value;
    EXPECT_EQ(pixel[1], c.expected[1]);
    EXPECT_EQ(pixel[2], c.expected[2]);
  }
}

TEST(ColourModel, EveryColourComesBackWithinThree) {
  int worst = 0;
  for (int c0 = 0; c0 < 256; ++c0) {
    for (int c1 = 0; c1 < 256; ++c1) {
      for (int c2 = 0; c2 < 256; ++c2) {
        const uint8_t pixel[3] = {static_cast<uint8_t>(c0), static_cast<uint8_t>(c1),
                                  static_cast<uint8_t>(c2)};
        HsvColor hsv;
        RgbToHsv(pixel, &hsv);
        uint8_t back[3];
        HsvToRgb(&hsv, back);
        for (int i = 0; i < 3; ++i) {
          const int error = std::abs(back[i] - pixel[i]);
          if (error > worst) worst = error;
          if (error > 3) {
            FAIL() << c0 << "," << c1 << "," << c2 << " came back as " << int(back[0]) << ","
                   << int(back[1]) << "," << int(back[2]);
          }
        }
      }
    }
  }
  EXPECT_EQ(worst, 3) << "the rounding rules put the worst case at exactly 3";
}

}  // namespace
