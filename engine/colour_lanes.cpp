// The colour pass's tint and blend eight pixels at a time, in SSE2 lanes:
// the colour model's arithmetic on whole numbers held exactly (see
// lane_arithmetic.h), its branches as selections, so the bytes are those of
// the colour model pixel by pixel. Only where the processor has SSE2; the
// 32-bit build keeps running on one without it, through the plain row.
#include <string.h>

#include "colour_model.h"
#include "engine_internal.h"
#include "processor_lanes.h"

#if defined(__i386__)
#pragma GCC push_options
#pragma GCC target("sse2")
#endif
#include "lane_arithmetic.h"

namespace engine_internal {

namespace {

constexpr ShortDivisor kBy255 = ShortDivisorFor(255);  // counts up to 255 x 255 + 127
constexpr ShortDivisor kBy60 = ShortDivisorFor(60);    // up to 59 x 255 + 30
constexpr ShortDivisor kBy100 = ShortDivisorFor(100);  // up to 255 x 100

struct Components {
  Words of[3];
};

// Eight sources and greys in, the tinted components out.
Components TintWords(const Components& source, Words grey) {
  const Words red = source.of[0], green = source.of[1], blue = source.of[2];
  const Words upper = _mm_max_epi16(red, blue), lower = _mm_min_epi16(red, blue);
  const Words largest = _mm_max_epi16(upper, green), smallest = _mm_min_epi16(lower, green);
  const Words delta = _mm_sub_epi16(largest, smallest);
  const Words middle = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(red, green), blue),
                                     _mm_add_epi16(largest, smallest));
  const Words one = WordConstant(1);

  // Saturation, then lowered by 30 and scaled by the value; 0 below the
  // floor (a grey or black pixel included), where the chroma and the rise
  // below are 0 and every component is the plain grey.
  const Words saturation = WordsDivided(
      _mm_add_epi16(_mm_mullo_epi16(delta, WordConstant(255)), _mm_srli_epi16(largest, 1)),
      _mm_max_epi16(largest, one));
  const Words lowered = WordsDividedBy(
      _mm_mullo_epi16(_mm_subs_epu16(saturation, WordConstant(30)), largest), kBy255);

  // The sextant by how green and blue stand to red, as the colour model ranks
  // them: its base selected from the colour model's table by the code's bits.
  const Words blueOver = _mm_cmpgt_epi16(blue, red);
  const Words greenLow = _mm_cmplt_epi16(green, lower), greenHigh = _mm_cmpgt_epi16(green, upper);
  Words bases[6];
  for (int code = 0; code < 6; ++code) bases[code] = WordConstant(kHueSextants[code].base);
  const Words base = WordSelect(greenHigh, WordSelect(blueOver, bases[5], bases[4]),
                                WordSelect(greenLow, WordSelect(blueOver, bases[3], bases[2]),
                                           WordSelect(blueOver, bases[1], bases[0])));
  // The hue rises with the middle component where blue is over red and green
  // outside them, or blue is not over red and green between them (the table's
  // rule, checked where the table is).
  const Words outside = _mm_or_si128(greenLow, greenHigh);
  const Words rises = _mm_xor_si128(blueOver, _mm_xor_si128(outside, _mm_set1_epi16(-1)));
  const Words part =
      WordSelect(rises, _mm_sub_epi16(middle, smallest), _mm_sub_epi16(largest, middle));
  const Words hue = _mm_min_epi16(
      _mm_add_epi16(base, WordsDivided(_mm_add_epi16(_mm_mullo_epi16(part, WordConstant(60)),
                                                     _mm_srli_epi16(delta, 1)),
                                       _mm_max_epi16(delta, one))),
      WordConstant(359));

  // Back to components at the grey's value.
  const Words sextant = WordsDividedBy(hue, kBy60);
  const Words fraction = _mm_sub_epi16(hue, _mm_mullo_epi16(sextant, WordConstant(60)));
  const Words chroma =
      WordsDividedBy(_mm_add_epi16(_mm_mullo_epi16(grey, lowered), WordConstant(127)), kBy255);
  const Words low = _mm_sub_epi16(grey, chroma);
  const Words rise =
      WordsDividedBy(_mm_add_epi16(_mm_mullo_epi16(fraction, chroma), WordConstant(30)), kBy60);
  // Each level above the low one: grey, low, grey - rise, low + rise less
  // low. A component is low plus its sextant's one; where that is low
  // itself, the sextant adds nothing.
  const Words aboveLow[4] = {chroma, _mm_setzero_si128(), _mm_sub_epi16(chroma, rise), rise};
  Words inSextant[6];
  for (int s = 0; s < 6; ++s) inSextant[s] = _mm_cmpeq_epi16(sextant, WordConstant(s));
  Components tinted;
  for (int c = 0; c < 3; ++c) {
    Words above = _mm_setzero_si128();
    for (int s = 0; s < 6; ++s) {
      const int level = kSextantOrder[s][c];
      if (level != 1) above = _mm_or_si128(above, _mm_and_si128(inSextant[s], aboveLow[level]));
    }
    tinted.of[c] = _mm_add_epi16(low, above);
  }
  return tinted;
}

// Eight pixels of three components to three bytes each: four bytes a
// pixel, stored in order so that each store's fourth byte is overwritten by
// the next pixel's first. The byte after the eighth pixel is written too.
void StorePixels(const Components& pixels, uint8_t* out) {
  const Words redGreen = _mm_or_si128(pixels.of[0], _mm_slli_epi16(pixels.of[1], 8));
  alignas(16) uint32_t words[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_unpacklo_epi16(redGreen, pixels.of[2]));
  _mm_store_si128(reinterpret_cast<__m128i*>(words + 4),
                  _mm_unpackhi_epi16(redGreen, pixels.of[2]));
  for (int p = 0; p < 8; ++p) memcpy(out + 3 * p, &words[p], 4);
}

#if defined(__i386__)
// A 32-bit Windows caller keeps the stack aligned to 4 bytes only.
__attribute__((force_align_arg_pointer))
#endif
void TintGroups(const ColourRow* row, int32_t groups) {
  const Words level = WordConstant(row->level), rest = WordConstant(100 - row->level);
  for (int32_t group = 0; group < groups; ++group) {
    const int32_t first = 8 * group;
    Components source;
    for (int c = 0; c < 3; ++c) source.of[c] = LoadBytes(row->source[c] + first);
    const Components tinted = TintWords(source, LoadBytes(row->grey + first));
    Components blended;
    for (int c = 0; c < 3; ++c) {
      blended.of[c] = WordsDividedBy(
          _mm_add_epi16(_mm_mullo_epi16(tinted.of[c], level), _mm_mullo_epi16(source.of[c], rest)),
          kBy100);
    }
    StorePixels(tinted, row->tinted + 3 * first);
    StorePixels(blended, row->blended + 3 * first);
  }
}

}  // namespace

#if defined(__i386__)
#pragma GCC pop_options
#endif

bool TintRowLanes(const ColourRow* row) {
  if (!ProcessorHasSse2()) return false;
  // Groups of eight with at least one pixel after them, for the byte that
  // StorePixels writes beyond a group; the rest through the plain row.
  const int32_t groups = row->count > 0 ? (row->count - 1) / 8 : 0;
  TintGroups(row, groups);
  ColourRow tail = *row;
  for (int c = 0; c < 3; ++c) tail.source[c] += 8 * groups;
  tail.grey += 8 * groups;
  tail.tinted += 24 * groups;
  tail.blended += 24 * groups;
  tail.count -= 8 * groups;
  TintRowPlain(&tail);
  return true;
}

}  // namespace engine_internal
