// The planes of one byte a pixel that the tone stage leaves for later
// passes, laid out so that a host call brings three values, not one. The
// edge strokes fill strokeBuffer as trailing triples: pixel x of a row holds
// the plane's values at x, x - 1 and x - 2, so a row is read from every
// third pixel, and a pixel of a main diagonal brings a cell of each of the
// next two diagonals as well. The strokes' greys, read only row by row, are
// packed three rows to a maskBuffer row (row y in buffer row y / 3 from byte
// (y % 3) x width), which leaves two thirds of that buffer untouched.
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

void GatherTriples(BufferHandle buffer, int32_t y, int32_t width, uint8_t* row) {
  int32_t x = 2;
  for (; x < width; x += 3) {
    const uint8_t* values = PixelAt(buffer, x, y);
    row[3 * x] = values[0];
    row[3 * (x - 1)] = values[1];
    row[3 * (x - 2)] = values[2];
  }
  // Columns x - 2 onwards are left: the last pixel holds them.
  if (x - 2 < width) {
    const uint8_t* values = PixelAt(buffer, width - 1, y);
    for (int32_t c = 0; c < 3 && width - 1 - c >= x - 2; ++c) row[3 * (width - 1 - c)] = values[c];
  }
}

void PackGreyRow(CharcoalRun* run, int32_t y, const uint8_t* greys) {
  const size_t width = static_cast<size_t>(run->width);
  memcpy(run->packedRow + y % 3 * width, greys, width);
  // A last row that leaves the buffer row part-filled goes with what is there.
  if (y % 3 == 2 || y == run->height - 1) {
    buf32Line(run->maskBuffer, y / 3, kLineWrite, run->packedRow);
  }
}

void UnpackGreyRow(const CharcoalRun* run, int32_t y, uint8_t* greys) {
  const int32_t first = y % 3 * run->width, end = first + run->width;
  // Bytes first..end - 1 of the buffer row: whole pixels between a first
  // and a last pixel that may hold only some of them, taken a byte at a time.
  auto byteAt = [&](int32_t byte) {
    greys[byte - first] = PixelAt(run->maskBuffer, byte / 3, y / 3)[byte % 3];
  };
  int32_t byte = first;
  for (; byte < end && (byte % 3 != 0 || byte + 3 > end); ++byte) byteAt(byte);
  for (; byte + 3 <= end; byte += 3) {
    memcpy(greys + (byte - first), PixelAt(run->maskBuffer, byte / 3, y / 3), 3);
  }
  for (; byte < end; ++byte) byteAt(byte);
}
