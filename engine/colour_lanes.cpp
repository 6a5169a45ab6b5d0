// The colour pass's tint and blend four pixels at a time, in SSE2 lanes:
// the colour model's arithmetic on whole numbers held exactly (see
// lane_arithmetic.h), its branches as selections, so the bytes are those of
// the colour model pixel by pixel. Only where the processor has SSE2; the
// 32-bit build keeps running on one without it, through the plain row.
#include "colour_model.h"
#include "engine_internal.h"

#if defined(__i386__)
#pragma GCC push_options
#pragma GCC target("sse2")
#endif
#include "lane_arithmetic.h"

namespace {

struct TintedLanes {
  Lanes component[3];
};

// One group of four: sources and greys in, the tinted components out.
TintedLanes TintLanes(const Lanes source[3], Lanes grey) {
  const Lanes red = source[0], green = source[1], blue = source[2];
  const Lanes upper = _mm_max_ps(red, blue), lower = _mm_min_ps(red, blue);
  const Lanes largest = _mm_max_ps(upper, green), smallest = _mm_min_ps(lower, green);
  const Lanes delta = _mm_sub_ps(largest, smallest);
  const Lanes middle = _mm_sub_ps(_mm_add_ps(_mm_add_ps(red, green), blue),
                                  _mm_add_ps(largest, smallest));
  const Lanes one = LaneConstant(1), half = LaneConstant(0.5f);

  // Saturation, then lowered by 30 and scaled by the value; 0 below the
  // floor (a black pixel included), where the tint is the plain grey.
  const Lanes saturation = LaneQuotient(
      _mm_add_ps(_mm_mul_ps(LaneConstant(255), delta), LaneTruncated(_mm_mul_ps(largest, half))),
      _mm_max_ps(largest, one));
  const Lanes saturationFloor = LaneConstant(30);
  const Lanes lowered = _mm_andnot_ps(
      _mm_cmplt_ps(saturation, saturationFloor),
      LaneQuotient(_mm_mul_ps(_mm_sub_ps(saturation, saturationFloor), largest),
                   LaneConstant(255)));

  // The sextant by how green and blue stand to red, as the colour model ranks them.
  const Lanes blueOver = _mm_cmpgt_ps(blue, red);
  const Lanes greenLow = _mm_cmplt_ps(green, lower), greenHigh = _mm_cmpgt_ps(green, upper);
  const Lanes base = LaneSelect(
      greenHigh, LaneSelect(blueOver, LaneConstant(120), LaneConstant(60)),
      LaneSelect(greenLow, LaneSelect(blueOver, LaneConstant(240), LaneConstant(300)),
                 LaneSelect(blueOver, LaneConstant(180), LaneConstant(0))));
  // The hue rises with the middle component where blue is over red and green
  // outside them, or blue is not over red and green between them.
  const Lanes allSet = _mm_castsi128_ps(_mm_set1_epi32(-1));
  const Lanes between = _mm_andnot_ps(_mm_or_ps(greenLow, greenHigh), allSet);
  const Lanes rises = _mm_xor_ps(blueOver, between);
  const Lanes part = LaneSelect(rises, _mm_sub_ps(middle, smallest), _mm_sub_ps(largest, middle));
  const Lanes hue = _mm_min_ps(
      _mm_add_ps(base, LaneQuotient(_mm_add_ps(_mm_mul_ps(LaneConstant(60), part),
                                               LaneTruncated(_mm_mul_ps(delta, half))),
                                    _mm_max_ps(delta, one))),
      LaneConstant(359));

  // Back to components at the grey's value.
  const Lanes sextant = LaneQuotient(hue, LaneConstant(60));
  const Lanes fraction = _mm_sub_ps(hue, _mm_mul_ps(LaneConstant(60), sextant));
  const Lanes chroma =
      LaneQuotient(_mm_add_ps(_mm_mul_ps(grey, lowered), LaneConstant(127)), LaneConstant(255));
  const Lanes low = _mm_sub_ps(grey, chroma);
  const Lanes rise =
      LaneQuotient(_mm_add_ps(_mm_mul_ps(fraction, chroma), LaneConstant(30)), LaneConstant(60));
  const Lanes levels[4] = {grey, low, _mm_sub_ps(grey, rise), _mm_add_ps(low, rise)};
  const Lanes plainGrey = _mm_cmpeq_ps(lowered, _mm_setzero_ps());
  TintedLanes tinted;
  for (int c = 0; c < 3; ++c) {
    Lanes component = _mm_setzero_ps();
    for (int s = 0; s < 6; ++s) {
      const Lanes here = _mm_cmpeq_ps(sextant, LaneConstant(static_cast<float>(s)));
      component = _mm_or_ps(component, _mm_and_ps(here, levels[kSextantOrder[s][c]]));
    }
    tinted.component[c] = LaneSelect(plainGrey, grey, component);
  }
  return tinted;
}

#if defined(__i386__)
// A 32-bit Windows caller keeps the stack aligned to 4 bytes only.
__attribute__((force_align_arg_pointer))
#endif
void TintGroups(const ColourRow* row, int32_t groups) {
  const Lanes level = LaneConstant(static_cast<float>(row->level));
  const Lanes rest = LaneConstant(static_cast<float>(100 - row->level));
  for (int32_t group = 0; group < groups; ++group) {
    const uint8_t* s = row->source + 12 * group;
    const uint8_t* g = row->grey + 4 * group;
    Lanes source[3];
    for (int c = 0; c < 3; ++c) {
      source[c] = _mm_cvtepi32_ps(_mm_setr_epi32(s[c], s[3 + c], s[6 + c], s[9 + c]));
    }
    const Lanes grey = _mm_cvtepi32_ps(_mm_setr_epi32(g[0], g[1], g[2], g[3]));
    const TintedLanes tinted = TintLanes(source, grey);
    alignas(16) int32_t tint[3][4], blend[3][4];
    for (int c = 0; c < 3; ++c) {
      const Lanes mixed = LaneQuotient(
          _mm_add_ps(_mm_mul_ps(tinted.component[c], level), _mm_mul_ps(source[c], rest)),
          LaneConstant(100));
      _mm_store_si128(reinterpret_cast<__m128i*>(tint[c]), _mm_cvttps_epi32(tinted.component[c]));
      _mm_store_si128(reinterpret_cast<__m128i*>(blend[c]), _mm_cvttps_epi32(mixed));
    }
    uint8_t* t = row->tinted + 12 * group;
    uint8_t* b = row->blended + 12 * group;
    for (int pixel = 0; pixel < 4; ++pixel) {
      for (int c = 0; c < 3; ++c) {
        t[3 * pixel + c] = static_cast<uint8_t>(tint[c][pixel]);
        b[3 * pixel + c] = static_cast<uint8_t>(blend[c][pixel]);
      }
    }
  }
}

}  // namespace

#if defined(__i386__)
#pragma GCC pop_options
#endif

bool TintRowLanes(const ColourRow* row) {
#if defined(__i386__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("sse2")) return false;
#endif
  const int32_t groups = row->count / 4;
  TintGroups(row, groups);
  // The last pixels of a row not filling a group of four.
  ColourRow tail = *row;
  tail.source += 12 * groups;
  tail.grey += 4 * groups;
  tail.tinted += 12 * groups;
  tail.blended += 12 * groups;
  tail.count -= 4 * groups;
  TintRowPlain(&tail);
  return true;
}
