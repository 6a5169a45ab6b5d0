// Edge stroke pass. Reads edge rows (0..255) in the tone stage, binarises
// them at 230 (231 and up: 255, else 0) into the shared smear along the main
// diagonals (x - y constant); writes the strokes (0..255) to strokeBuffer as
// trailing triples, then to byte 0 of the destination over the tone plane.
// Invariant: diagonal y0 from column 0 is whole there at its counted row.
#include <string.h>

#include <algorithm>

#include "engine_internal.h"
#include "processor_lanes.h"

namespace engine_internal {

namespace {

enum { kEdgeCut = 230 };

void Binarise(uint8_t* edges, int32_t width) {
  for (int32_t x = 0; x < width; ++x) edges[x] = edges[x] > kEdgeCut ? 255 : 0;
}

}  // namespace

void FeedEdgeStrokes(EdgeStrokeRows* rows, int32_t y, uint8_t* edges) {
  RowWork<Binarise>(edges, rows->smear.width);
  SmearAddRow(&rows->smear, y, edges);
}

void ProduceEdgeStrokeTriples(const CharcoalRun* run, EdgeStrokeRows* rows, int32_t y) {
  SmearRow(&rows->smear, y, rows->strokes);
  SpreadTriples(rows->strokes, run->width, rows->triples);
  buf32Line(run->strokeBuffer, y, kLineWrite, rows->triples);
}

// ---- the triples ---------------------------------------------------------------

// A host call brings three values, not one: pixel x of a strokeBuffer row
// holds the strokes at x, x - 1 and x - 2, so a row is read from every third
// pixel, and a pixel of a main diagonal brings a cell of each of the next two
// diagonals as well. Invariant: byte c of pixel x is plane[x - c], 0 where
// x - c < 0, and no byte past the row's 3 x width is written (the four-byte
// stores stop a pixel short of the end). Checked byte by byte for widths 1
// to 8 by StrokeTriples.TriplesGiveBackEveryValueWhateverTheWidth.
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
  // Columns x - 2 onwards are left, width mod 3 of them: the last pixel
  // holds them all, column width - 1 - c in its byte c, and of its bytes only
  // those of columns not yet written are taken. So ceil(width / 3) calls, and
  // nothing written but byte 0 of each pixel of the row. Tails of 0, 1 and 2:
  // StrokeTriples.TriplesGiveBackEveryValueWhateverTheWidth.
  if (x - 2 < width) {
    const uint8_t* values = PixelAt(buffer, width - 1, y);
    for (int32_t c = 0; c < 3 && width - 1 - c >= x - 2; ++c) row[3 * (width - 1 - c)] = values[c];
  }
}

// ---- the copy into the destination -------------------------------------------

void ProduceEdgeStrokeDiagonal(const CharcoalRun* run, KeptStrokes* kept, int32_t y0) {
  const BufferHandle strokeBuffer = run->strokeBuffer, destination = run->destination;
  const int32_t length = std::min(run->width, run->height - y0);
  // A diagonal visits a page of each buffer on every row, more pages than
  // the address caches hold; every other diagonal runs backwards, so that it
  // starts on the pages the one before it ended on. The order is ours: only
  // the whole diagonal shows at its counted row.
  const bool backwards = y0 % 2 == 1;
  const int32_t first = backwards ? length - 1 : 0, step = backwards ? -1 : 1;
  // Invariant: diagonals come in the order y0 = 0, 1, ... Diagonal 3k reads
  // each of its length pixels, and pixel (x, 3k + x) brings in byte a cell
  // x - a of diagonal 3k + a: kept->cells[a - 1] then holds that diagonal's
  // cells 0 to length - 1 - a. Diagonal 3k + a takes those and reads only the
  // cells beyond them (at most a, where the picture is taller than wide) from
  // strokeBuffer. Every height remainder by 3 on wide, square and tall
  // pictures: EdgeStrokeCopy.EveryPixelGetsItsStrokeWhateverTheShape.
  const int32_t ahead = y0 % 3;
  if (ahead == 0) {
    // Pixel (x, y0 + x) holds this diagonal's cell x, and cells x - 1 and
    // x - 2 of the next two diagonals.
    uint8_t* next = kept->cells[0];
    uint8_t* afterNext = kept->cells[1];
    for (int32_t i = 0, x = first; i < length; ++i, x += step) {
      const uint8_t* strokes = PixelAt(strokeBuffer, x, y0 + x);
      PixelAt(destination, x, y0 + x)[0] = strokes[0];
      if (x >= 1) next[x - 1] = strokes[1];
      if (x >= 2) afterNext[x - 2] = strokes[2];
    }
    kept->length = length;
    return;
  }
  const uint8_t* cells = kept->cells[ahead - 1];
  const int32_t keptCells = std::max(kept->length - ahead, 0);
  for (int32_t i = 0, x = first; i < length; ++i, x += step) {
    const uint8_t stroke = x < keptCells ? cells[x] : PixelAt(strokeBuffer, x, y0 + x)[0];
    PixelAt(destination, x, y0 + x)[0] = stroke;
  }
}

void ProduceEdgeStrokeRow(const CharcoalRun* run, int32_t y) {
  const int32_t first = y + 1, width = run->width;
  if (first >= width) return;
  // Pixel by pixel two calls each (read and write); as a whole row
  // ceil(width / 3) pixel calls and one row call, the left part included.
  // Invariant: both ways leave the same bytes, since the left part (x <= y)
  // already holds its strokes from the diagonals, and the row is (stroke, 0,
  // 0): bytes 1 and 2 of the row buffer keep the zeros the tone pass left
  // there, as the destination does. The rule, pixels while their calls are
  // at most width / 3 + 2 (one more than the row's where 3 divides the width),
  // fixes the calls the host sees. The calls: EdgeStrokeCopy.RowsGoWholeOrByPixelByTheirCalls;
  // the bytes: EdgeStrokeCopy.EveryPixelGetsItsStrokeWhateverTheShape.
  if (2 * (width - first) <= width / 3 + 2) {
    for (int32_t x = first; x < width; ++x) {
      PixelAt(run->destination, x, y)[0] = PixelAt(run->strokeBuffer, x, y)[0];
    }
    return;
  }
  GatherTriples(run->strokeBuffer, y, width, run->rowBuffer);
  buf32Line(run->destination, y, kLineWrite, run->rowBuffer);
}

}  // namespace engine_internal
