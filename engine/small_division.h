// Exact division of a count below 2^16 by a divisor 1..255 with a multiply
// and a shift: 2^31 / d rounded up errs by e < d, and n x e < 2^31 keeps the
// quotient from passing an integer. Cheaper than a divide instruction, and
// shared by the stroke averages and the colour model.
#pragma once

#include <stdint.h>

namespace engine_internal {

struct SmallReciprocals {
  uint32_t of[256];
  constexpr SmallReciprocals() : of() {
    for (uint32_t d = 1; d < 256; ++d) of[d] = static_cast<uint32_t>(((1ull << 31) + d - 1) / d);
  }
};
inline constexpr SmallReciprocals kSmallReciprocals;

// n from 0 to 2^16 - 1, taken unsigned: one 32 x 32 multiply, where a
// signed n would cost a 64 x 32 one on a 32-bit processor.
inline int32_t DivideSmall(int32_t n, int32_t d) {
  const uint64_t count = static_cast<uint32_t>(n);
  return static_cast<int32_t>((count * kSmallReciprocals.of[d]) >> 31);
}

// Division by a constant d > 1 in 16-bit arithmetic, which SSE2 lanes hold
// eight at a time: the high half of n x multiplier, shifted right by shift,
// for the largest shift whose multiplier, 2^(16 + shift) / d rounded up,
// fits 16 bits. Exact for n up to a bound of the divisor's; each use keeps
// below one that a test proves.
struct ShortDivisor {
  uint16_t multiplier;
  int32_t shift;
};

constexpr ShortDivisor ShortDivisorFor(uint32_t d) {
  int32_t shift = 0;
  while (((1u << (17 + shift)) + d - 1) / d <= 0xFFFFu) ++shift;
  return {static_cast<uint16_t>(((1u << (16 + shift)) + d - 1) / d), shift};
}

inline uint32_t ShortQuotient(uint32_t n, ShortDivisor d) {
  return static_cast<uint16_t>(n * d.multiplier >> 16) >> d.shift;
}

}  // namespace engine_internal
