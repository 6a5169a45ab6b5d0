// The multiply-and-shift divisions equal the plain ones over their whole domains.
#include <gtest/gtest.h>

#include <vector>

#include "engine_internal.h"
#include "small_division.h"

namespace engine_internal {

namespace {

TEST(SmallDivision, EqualsPlainDivisionForEveryCountAndDivisor) {
  for (int32_t d = 1; d < 256; ++d) {
    for (int32_t n = 0; n < (1 << 16); ++n) {
      if (DivideSmall(n, d) != n / d) FAIL() << n << " / " << d << " gave " << DivideSmall(n, d);
    }
  }
}

// The 16-bit divisions by a constant, each up to the largest count it is
// given: a whole window's sum for every window the stroke lengths give, and
// the colour lanes' divisions by 255, 60 and 100.
TEST(ShortDivision, ExactUpToEachUsesLargestCount) {
  struct Use {
    uint32_t divisor, largest;
  };
  std::vector<Use> uses = {{255, 255 * 255 + 127}, {60, 59 * 255 + 30}, {100, 255 * 100}};
  for (uint32_t window = 3; window <= kLargestStrokeWindow; window += 2) {
    uses.push_back({window, 255 * window});
  }
  for (const Use& use : uses) {
    const ShortDivisor divisor = ShortDivisorFor(use.divisor);
    for (uint32_t n = 0; n <= use.largest; ++n) {
      ASSERT_EQ(ShortQuotient(n, divisor), n / use.divisor) << n << " / " << use.divisor;
    }
  }
}

}  // namespace

}  // namespace engine_internal
