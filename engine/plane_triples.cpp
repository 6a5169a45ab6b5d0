// Planes of one byte a pixel that the tone stage leaves for later passes,
// the edge strokes in strokeBuffer and the strokes' greys in maskBuffer,
// kept as trailing triples: pixel x of a row holds the plane's values at x,
// x - 1 and x - 2. A host call then brings three values: a row is read from
// every third pixel, and a pixel of a main diagonal brings a cell of each of
// the next two diagonals as well.
#include <string.h>

#include "engine_internal.h"

void SpreadTriples(const uint8_t* plane, int32_t width, uint8_t* row) {
  auto store = [&](int32_t x) {
    row[3 * x] = plane[x];
    row[3 * x + 1] = x >= 1 ? plane[x - 1] : 0;
    row[3 * x + 2] = x >= 2 ? plane[x - 2] : 0;
  };
  int32_t x = 0;
  for (; x < width && x < 3; ++x) store(x);
  // The four plane bytes up to x, reversed, are x's triple and a fourth
  // byte, which the next pixel's store overwrites.
  for (; x + 1 < width; ++x) {
    uint32_t bytes;
    memcpy(&bytes, plane + x - 3, 4);
    bytes = __builtin_bswap32(bytes);
    memcpy(row + 3 * x, &bytes, 4);
  }
  if (x < width) store(x);
}

void GatherTriples(BufferHandle buffer, int32_t y, int32_t width, uint8_t* plane, int32_t step) {
  int32_t x = 2;
  for (; x < width; x += 3) {
    const uint8_t* values = PixelAt(buffer, x, y);
    plane[x * step] = values[0];
    plane[(x - 1) * step] = values[1];
    plane[(x - 2) * step] = values[2];
  }
  // Columns x - 2 onwards are left: the last pixel holds them.
  if (x - 2 < width) {
    const uint8_t* values = PixelAt(buffer, width - 1, y);
    for (int32_t c = 0; c < 3 && width - 1 - c >= x - 2; ++c) {
      plane[(width - 1 - c) * step] = values[c];
    }
  }
}
