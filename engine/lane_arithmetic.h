// Whole numbers in SSE2 lanes of single-precision numbers, four at a time.
// Below 2^16 every product of two of them below 2^24 is exact, and the
// truncated quotient of n by d up to 255 is the integer one: the rounding
// error of n / d (at most 2^-9) stays below the 1 / d between it and the
// next integer. Included where SSE2 code may be generated.
#pragma once

#include <emmintrin.h>

typedef __m128 Lanes;

inline Lanes LaneConstant(float value) { return _mm_set1_ps(value); }

inline Lanes LaneTruncated(Lanes x) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(x)); }

// n / d rounded toward zero, for whole n below 2^16 and d from 1 to 255.
inline Lanes LaneQuotient(Lanes n, Lanes d) { return LaneTruncated(_mm_div_ps(n, d)); }

// a where the mask is set, else b.
inline Lanes LaneSelect(Lanes mask, Lanes a, Lanes b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
