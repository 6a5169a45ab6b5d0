// The colour pass's four-lane tint: its whole-number division exact over
// its domain, and its bytes those of the plain row for every 8-bit colour,
// at greys and levels spread over their ranges, with rows that leave a tail.
#include <gtest/gtest.h>

#include <vector>

#include "../engine_internal.h"

#if defined(__i386__)
#pragma GCC push_options
#pragma GCC target("sse2")
#endif
#include "../lane_arithmetic.h"

namespace {

#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
int32_t FirstWrongQuotient(int32_t divisor) {
  const Lanes d = LaneConstant(static_cast<float>(divisor));
  for (int32_t n = 0; n < (1 << 16); n += 4) {
    const Lanes counts = _mm_cvtepi32_ps(_mm_setr_epi32(n, n + 1, n + 2, n + 3));
    alignas(16) int32_t q[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(q), _mm_cvttps_epi32(LaneQuotient(counts, d)));
    for (int32_t i = 0; i < 4; ++i) {
      if (q[i] != (n + i) / divisor) return n + i;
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
  // 4093 pixels a row: not a multiple of four, so every row ends in a tail.
  const int32_t count = 4093;
  const int32_t levels[] = {0, 1, 37, 50, 99, 100};
  std::vector<uint8_t> source(3 * count), grey(count);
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
    const int32_t level = levels[rowIndex++ % 6];
    const ColourRow plain = {source.data(), grey.data(), n, level, plainTint.data(),
                             plainBlend.data()};
    const ColourRow lanes = {source.data(), grey.data(), n, level, laneTint.data(),
                             laneBlend.data()};
    TintRowPlain(&plain);
    ASSERT_TRUE(TintRowLanes(&lanes)) << "this processor has SSE2";
    for (int32_t i = 0; i < 3 * n; ++i) {
      if (laneTint[i] == plainTint[i] && laneBlend[i] == plainBlend[i]) continue;
      if (++mismatches <= 5) {
        ADD_FAILURE() << "colour " << int(source[i - i % 3]) << "," << int(source[i - i % 3 + 1])
                      << "," << int(source[i - i % 3 + 2]) << " grey " << int(grey[i / 3])
                      << " level " << level << " byte " << i % 3 << ": lanes "
                      << int(laneTint[i]) << "/" << int(laneBlend[i]) << ", plain "
                      << int(plainTint[i]) << "/" << int(plainBlend[i]);
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
