// The colour pass's eight-lane tint: its whole-number division exact over
// its domain, and its bytes those of the plain row for every 8-bit colour,
// at greys and levels spread over their ranges, with rows that leave a tail.
#include <gtest/gtest.h>

#include <vector>

#include "engine_internal.h"

#if defined(__i386__)
#pragma GCC push_options
#pragma GCC target("sse2")
#endif
#include "lane_arithmetic.h"

namespace engine_internal {

namespace {

// The lanes' division by a divisor that varies from lane to lane, against
// the integer one, for every count below 2^16 whose quotient is below 2^15
// and every divisor from 1 to 255, eight lanes at a time.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
int32_t
FirstWrongQuotient(int32_t divisor) {
  const Words d = WordConstant(divisor);
  for (int32_t n = 0; n < (1 << 16) && n / divisor < (1 << 15); n += 8) {
    alignas(16) uint16_t counts[8], q[8];
    for (int32_t i = 0; i < 8; ++i) counts[i] = static_cast<uint16_t>(n + i);
    _mm_store_si128(reinterpret_cast<__m128i*>(q),
                    WordsDivided(_mm_load_si128(reinterpret_cast<const __m128i*>(counts)), d));
    for (int32_t i = 0; i < 8; ++i) {
      if ((n + i) / divisor < (1 << 15) && q[i] != (n + i) / divisor) return n + i;
    }
  }
  return -1;
}

}  // namespace

#if defined(__i386__)
#pragma GCC pop_options
#endif

namespace {

TEST(ColourLanes, QuotientIsTheIntegerOneForEveryCountAndDivisor) {
  for (int32_t d = 1; d < 256; ++d) EXPECT_EQ(FirstWrongQuotient(d), -1) << "divisor " << d;
}

TEST(ColourLanes, EqualToThePlainRowForEveryColour) {
  // 4093 pixels a row: not a multiple of eight, so every row ends in a tail.
  const int32_t count = 4093;
  const int32_t levels[] = {0, 1, 37, 50, 99, 100};
  std::vector<uint8_t> source(3 * count), grey(count), planes(3 * count);
  std::vector<uint8_t> plainTint(3 * count), plainBlend(3 * count);
  std::vector<uint8_t> laneTint(3 * count), laneBlend(3 * count);
  uint32_t next = 0, rowIndex = 0, mismatches = 0;
  while (next < (1u << 24)) {
    int32_t n = 0;
    for (; n < count && next < (1u << 24); ++n, ++next) {
      source[3 * n] = static_cast<uint8_t>(next >> 16);
      source[3 * n + 1] = static_cast<uint8_t>(next >> 8);
      source[3 * n + 2] = static_cast<uint8_t>(next);
      grey[n] = static_cast<uint8_t>((next * 2654435761u) >> 24);
    }
    for (int32_t x = 0; x < n; ++x) {
      for (int32_t c = 0; c < 3; ++c) planes[c * count + x] = source[3 * x + c];
    }
    const int32_t level = levels[rowIndex++ % 6];
    const uint8_t* red = planes.data();
    const ColourRow plain = {{red, red + count, red + 2 * count},
                             grey.data(),
                             n,
                             level,
                             plainTint.data(),
                             plainBlend.data()};
    ColourRow lanes = plain;
    lanes.tinted = laneTint.data();
    lanes.blended = laneBlend.data();
    TintRowPlain(&plain);
    ASSERT_TRUE(TintRowLanes(&lanes)) << "this processor has SSE2";
    for (int32_t i = 0; i < 3 * n; ++i) {
      if (laneTint[i] == plainTint[i] && laneBlend[i] == plainBlend[i]) continue;
      if (++mismatches <= 5) {
        ADD_FAILURE() << "colour " << int(source[i - i % 3]) << "," << int(source[i - i % 3 + 1])
                      << "," << int(source[i - i % 3 + 2]) << " grey " << int(grey[i / 3])
                      << " level " << level << " byte " << i % 3 << ": lanes " << int(laneTint[i])
                      << "/" << int(laneBlend[i]) << ", plain " << int(plainTint[i]) << "/"
                      << int(plainBlend[i]);
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace

}  // namespace engine_internal
