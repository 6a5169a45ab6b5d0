// The multiply-and-shift divisions equal the plain ones over their whole domains.
#include <gtest/gtest.h>

#include "../engine_internal.h"
#include "../small_division.h"

namespace {

TEST(SmallDivision, EqualsPlainDivisionForEveryCountAndDivisor) {
  for (int32_t d = 1; d < 256; ++d) {
    for (int32_t n = 0; n < (1 << 16); ++n) {
      if (DivideSmall(n, d) != n / d) FAIL() << n << " / " << d << " gave " << DivideSmall(n, d);
    }
  }
}

// The stroke averages' division of a whole window's sum by its length K, for
// every odd K the stroke lengths give and every sum up to 255 K.
TEST(WindowDivision, ExactForEveryWindowSum) {
  for (int32_t window = 3; window <= 19; window += 2) {
    uint16_t multiplier = 0;
    int32_t shift = 0;
    WindowDivision(window, &multiplier, &shift);
    for (uint32_t sum = 0; sum <= 255u * window; ++sum) {
      ASSERT_EQ(WindowQuotient(sum, multiplier, shift), sum / window) << sum << " / " << window;
    }
  }
}

}  // namespace
