// Whole numbers in SSE2 lanes, eight of 16 bits at a time. The colour
// model's numbers all stay below 2^16 unsigned. Divisions by a constant are
// the 16-bit multiply and shift of small_division.h; a division by a number
// that varies from lane to lane goes through single precision, where the
// truncated quotient of n below 2^16 by d up to 255 is the integer one: the
// rounding error of n / d (at most 2^-9) stays below the 1 / d between it
// and the next integer. Included where SSE2 code may be generated.
#pragma once

#include <emmintrin.h>

#include "small_division.h"

namespace engine_internal {

typedef __m128i Words;

inline Words WordConstant(int32_t value) { return _mm_set1_epi16(static_cast<short>(value)); }

// Eight bytes from memory, one to a lane.
inline Words LoadBytes(const uint8_t* bytes) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)),
                           _mm_setzero_si128());
}

inline Words WordsDividedBy(Words n, ShortDivisor d) {
  return _mm_srl_epi16(_mm_mulhi_epu16(n, WordConstant(d.multiplier)), _mm_cvtsi32_si128(d.shift));
}

// n / d rounded down, lane by lane, for d from 1 to 255 and quotients below 2^15.
inline Words WordsDivided(Words n, Words d) {
  const Words zero = _mm_setzero_si128();
  const __m128 lowQuotients = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(n, zero)),
                                         _mm_cvtepi32_ps(_mm_unpacklo_epi16(d, zero)));
  const __m128 highQuotients = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(n, zero)),
                                          _mm_cvtepi32_ps(_mm_unpackhi_epi16(d, zero)));
  return _mm_packs_epi32(_mm_cvttps_epi32(lowQuotients), _mm_cvttps_epi32(highQuotients));
}

// a where the mask is set, else b.
inline Words WordSelect(Words mask, Words a, Words b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

}  // namespace engine_internal
