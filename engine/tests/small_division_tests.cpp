// The multiply-and-shift division equals the plain one over its whole domain.
#include <gtest/gtest.h>

#include "../small_division.h"

namespace {

TEST(SmallDivision, EqualsPlainDivisionForEveryCountAndDivisor) {
  for (int32_t d = 1; d < 256; ++d) {
    for (int32_t n = 0; n < (1 << 16); ++n) {
      if (DivideSmall(n, d) != n / d) FAIL() << n << " / " << d << " gave " << DivideSmall(n, d);
    }
  }
}

}  // namespace
