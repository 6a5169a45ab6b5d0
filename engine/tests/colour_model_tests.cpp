// The colour model: exact spot values, every 8-bit colour round-tripped, and
// both directions equal to the plainly written model over their whole domain.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "colour_model.h"

namespace engine_internal {

namespace {

// Two rows pin the edges of the hue. For 255, 0, 1 the sextant gives 300 + 60, which is held at
// 359; for equal bytes there is no hue, so kHueUndefined is expected with saturation 0.
TEST(ColourModel, RgbToHsvSpotValues) {
  struct Case {
    uint8_t pixel[3];
    HsvColor expected;
  };
  const Case cases[] = {
      {{200, 100, 50}, {20, 191, 200}},
      {{255, 0, 1}, {359, 255, 255}},
      {{10, 20, 30}, {210, 170, 30}},
      {{0, 0, 0}, {kHueUndefined, 0, 0}},
      {{77, 77, 77}, {kHueUndefined, 0, 77}},
      {{0, 255, 255}, {180, 255, 255}},
      {{255, 255, 0}, {60, 255, 255}},
      {{255, 0, 255}, {300, 255, 255}},
      {{1, 0, 0}, {0, 255, 1}},
  };
  for (const Case& c : cases) {
    HsvColor hsv = {};
    RgbToHsv(c.pixel, &hsv);
    EXPECT_EQ(hsv.hue, c.expected.hue)
        << int(c.pixel[0]) << "," << int(c.pixel[1]) << "," << int(c.pixel[2]);
    EXPECT_EQ(hsv.saturation, c.expected.saturation);
    EXPECT_EQ(hsv.value, c.expected.value);
  }
}

// The last four rows pin the wrap: 360 gives the same pixel as 0, and 400 the same as 40. A zero
// saturation or an undefined hue gives a grey of the value, whatever the other field holds.
TEST(ColourModel, HsvToRgbSpotValues) {
  struct Case {
    HsvColor colour;
    uint8_t expected[3];
  };
  const Case cases[] = {
      {{20, 191, 200}, {200, 100, 50}},         {{359, 255, 255}, {255, 0, 4}},
      {{210, 170, 30}, {10, 20, 30}},           {{20, 135, 100}, {100, 65, 47}},
      {{90, 255, 255}, {127, 255, 0}},          {{123, 0, 99}, {99, 99, 99}},
      {{kHueUndefined, 200, 42}, {42, 42, 42}}, {{360, 200, 180}, {180, 39, 39}},
      {{0, 200, 180}, {180, 39, 39}},           {{400, 200, 180}, {180, 133, 39}},
      {{40, 200, 180}, {180, 133, 39}},
  };
  for (const Case& c : cases) {
    uint8_t pixel[3] = {};
    HsvToRgb(&c.colour, pixel);
    EXPECT_EQ(pixel[0], c.expected[0])
        << "hue " << c.colour.hue << " sat " << c.colour.saturation << " value " << c.colour.value;
    EXPECT_EQ(pixel[1], c.expected[1]);
    EXPECT_EQ(pixel[2], c.expected[2]);
  }
}

// The model written plainly: ranking by branches, plain division, a switch
// per sextant.
void PlainRgbToHsv(const uint8_t* p, HsvColor* colour) {
  int largest = p[0], largestIndex = 0, smallest = p[2], smallestIndex = 2;
  // Bytes 0 and 2 are ranked first, then byte 1 is placed against both. The comparisons are
  // strict, so equal bytes keep their earlier rank: 255, 255, 0 has byte 0 largest and byte 1 in
  // the middle, giving hue 0 + 60.
  if (p[2] > p[0]) largest = p[2], largestIndex = 2, smallest = p[0], smallestIndex = 0;
  int middle = p[1], middleIndex = 1;
  if (p[1] < smallest) {
    middle = smallest, middleIndex = smallestIndex, smallest = p[1];
  } else if (p[1] > largest) {
    middle = largest, middleIndex = largestIndex, largest = p[1], largestIndex = 1;
  }
  colour->value = static_cast<uint16_t>(largest);
  const int delta = largest - smallest;
  // Black leaves here too, so the divisions below never see a zero largest or delta.
  if (delta == 0) {
    colour->saturation = 0;
    colour->hue = kHueUndefined;
    return;
  }
  // Half the divisor is added before dividing, which rounds to nearest: 200, 100, 50 gives (38250
  // + 100) / 200 = 191.
  colour->saturation = static_cast<uint16_t>((255 * delta + largest / 2) / largest);
  const int up = (60 * (middle - smallest) + delta / 2) / delta;
  const int down = (60 * (largest - middle) + delta / 2) / delta;
  int hue;
  // The two indices differ, so the key is one of 1, 2, 3, 5, 6 and 7; default stands for 2, byte 0
  // largest and byte 2 in the middle.
  switch (largestIndex * 3 + middleIndex) {
    case 1: hue = up; break;
    case 3: hue = 60 + down; break;
    case 5: hue = 120 + up; break;
    case 7: hue = 180 + down; break;
    case 6: hue = 240 + up; break;
    default: hue = 300 + down; break;
  }
  // Only the last sextant can reach 360, when down rounds up to 60.
  colour->hue = static_cast<uint16_t>(hue > 359 ? 359 : hue);
}

void PlainHsvToRgb(const HsvColor* colour, uint8_t* pixel) {
  const int v = colour->value;
  if (colour->hue == kHueUndefined || colour->saturation == 0) {
    pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(v);
    return;
  }
  int hue = colour->hue;
  // One turn at most is taken off, and 360 itself stays: its quotient 6 falls to default with a
  // rise of 0, the same as hue 0.
  if (hue > 360) hue -= 360;
  // With hue 20, saturation 191 and value 200, chroma is 150, low is 50 and rise is 3030 / 60 =
  // 50, so the pixel is 200, 100, 50.
  const int chroma = (v * colour->saturation + 127) / 255, low = v - chroma;
  const int rise = ((hue % 60) * chroma + 30) / 60;
  int c[3];
  switch (hue / 60) {
    case 1: c[0] = v - rise, c[1] = v, c[2] = low; break;
    case 2: c[0] = low, c[1] = v, c[2] = low + rise; break;
    case 3: c[0] = low, c[1] = v - rise, c[2] = v; break;
    case 4: c[0] = low + rise, c[1] = low, c[2] = v; break;
    case 5: c[0] = v, c[1] = low, c[2] = v - rise; break;
    default: c[0] = v, c[1] = low + rise, c[2] = low; break;
  }
  for (int i = 0; i < 3; ++i) pixel[i] = static_cast<uint8_t>(c[i]);
}

TEST(ColourModel, RgbToHsvEqualsThePlainModelForEveryColour) {
  for (uint32_t rgb = 0; rgb < (1u << 24); ++rgb) {
    const uint8_t pixel[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb >> 16)};
    HsvColor fast, plain;
    RgbToHsv(pixel, &fast);
    PlainRgbToHsv(pixel, &plain);
    // The first mismatch ends the test, so a broken model does not print millions of failures.
    if (fast.hue != plain.hue || fast.saturation != plain.saturation || fast.value != plain.value) {
      FAIL() << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]);
    }
  }
}

// Hues beyond one turn included, as far as the wrap by 360 reaches.
TEST(ColourModel, HsvToRgbEqualsThePlainModelForEveryHsv) {
  // Hues from 721 still exceed 360 after the one subtraction: 780 becomes 420, whose quotient 7
  // also lands in default.
  for (int hue = 0; hue < 800; ++hue) {
    for (int saturation = 0; saturation < 256; ++saturation) {
      for (int value = 0; value < 256; ++value) {
        const HsvColor colour = {static_cast<uint16_t>(hue), static_cast<uint16_t>(saturation),
                                 static_cast<uint16_t>(value)};
        uint8_t fast[3], plain[3];
        HsvToRgb(&colour, fast);
        PlainHsvToRgb(&colour, plain);
        if (memcmp(fast, plain, 3) != 0) FAIL() << hue << "," << saturation << "," << value;
      }
    }
  }
}

// The bound is reached by 255, 0, 1, for example: its hue is held at 359, which comes back as 255,
// 0, 4.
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

}  // namespace engine_internal
