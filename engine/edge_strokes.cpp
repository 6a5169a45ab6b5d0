// Edge stroke pass. Binarises the edge map at 230 (231 and up light); the
// smear of the diagonal stroke pass averages it along the main diagonals
// (x - y constant) into strokeBuffer, and this pass copies those strokes
// into byte 0 of the destination, replacing the tone plane there: diagonal
// by diagonal where each must be whole at its counted row, then row by row.
#include <algorithm>

#include "engine_internal.h"
#include "processor_lanes.h"

namespace {

enum { kEdgeCut = 230 };

void Binarise(uint8_t* edges, int32_t width) {
  for (int32_t x = 0; x < width; ++x) edges[x] = edges[x] > kEdgeCut ? 255 : 0;
}

}  // namespace

void BinariseEdgeRow(uint8_t* edges, int32_t width) { RowWork<Binarise>(edges, width); }

void ProduceEdgeStrokeDiagonal(CharcoalRun* run, int32_t y0) {
  const int32_t length = std::min(run->width, run->height - y0);
  // A diagonal visits a page of each buffer on every row, more pages than
  // the address caches hold; every other diagonal runs backwards, so that it
  // starts on the pages the one before it ended on. The order is ours: only
  // the whole diagonal shows at its counted row.
  const bool backwards = y0 % 2 == 1;
  const int32_t first = backwards ? length - 1 : 0, step = backwards ? -1 : 1;
  const int32_t ahead = y0 % 3;
  if (ahead == 0) {
    // Pixel (x, y0 + x) holds this diagonal's cell x, and cells x - 1 and
    // x - 2 of the next two diagonals.
    for (int32_t i = 0, x = first; i < length; ++i, x += step) {
      const uint8_t* strokes = PixelAt(run->strokeBuffer, x, y0 + x);
      PixelAt(run->destination, x, y0 + x)[0] = strokes[0];
      if (x >= 1) run->keptStrokes[0][x - 1] = strokes[1];
      if (x >= 2) run->keptStrokes[1][x - 2] = strokes[2];
    }
    run->keptLength = length;
    return;
  }
  const uint8_t* kept = run->keptStrokes[ahead - 1];
  const int32_t keptCells = std::max(run->keptLength - ahead, 0);
  for (int32_t i = 0, x = first; i < length; ++i, x += step) {
    const uint8_t stroke = x < keptCells ? kept[x] : PixelAt(run->strokeBuffer, x, y0 + x)[0];
    PixelAt(run->destination, x, y0 + x)[0] = stroke;
  }
}

void ProduceEdgeStrokeRow(const CharcoalRun* run, int32_t y) {
  const int32_t first = y + 1, width = run->width;
  if (first >= width) return;
  // Pixel by pixel two calls each (read and write); as a whole row a third
  // of a call a pixel of the row, the left part (already strokes) included.
  // The row is (stroke, 0, 0): bytes 1 and 2 of the row buffer keep the
  // zeros the tone pass left there.
  if (2 * (width - first) <= width / 3 + 2) {
    for (int32_t x = first; x < width; ++x) {
      PixelAt(run->destination, x, y)[0] = PixelAt(run->strokeBuffer, x, y)[0];
    }
    return;
  }
  GatherTriples(run->strokeBuffer, y, width, run->rowBuffer);
  buf32Line(run->destination, y, kLineWrite, run->rowBuffer);
}
