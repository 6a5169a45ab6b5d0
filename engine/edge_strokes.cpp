// Edge stroke pass. Binarises the edge map at 230 (231 and up light); the
// smear of the diagonal stroke pass averages it along the main diagonals
// (x - y constant) into strokeBuffer and the packed edge-stroke plane, and this pass copies
// those strokes into byte 0 of the destination, replacing the tone plane
// there: diagonal by diagonal where each must be whole at its counted row,
// then row by row.
#include "engine_internal.h"
#include "processor_lanes.h"

namespace {

enum { kEdgeCut = 230 };

void Binarise(uint8_t* edges, int32_t width) {
  for (int32_t x = 0; x < width; ++x) edges[x] = edges[x] > kEdgeCut ? 255 : 0;
}

}  // namespace

void BinariseEdgeRow(uint8_t* edges, int32_t width) { RowWork<Binarise>(edges, width); }

void ProduceEdgeStrokeDiagonal(const CharcoalRun* run, int32_t y0) {
  for (int32_t x = 0, y = y0; x < run->width && y < run->height; ++x, ++y) {
    PixelAt(run->destination, x, y)[0] = PixelAt(run->strokeBuffer, x, y)[0];
  }
}

void ProduceEdgeStrokeRow(const CharcoalRun* run, int32_t y) {
  const int32_t first = y + 1, width = run->width;
  if (first >= width) return;
  // Pixel by pixel two calls each (read and write); as a whole row a third
  // of a call a pixel of the row, the left part (already strokes) included.
  // Bytes 1 and 2 are 0 since the tone pass, so the row is (stroke, 0, 0).
  if (2 * (width - first) <= width / 3 + 2) {
    for (int32_t x = first; x < width; ++x) {
      PixelAt(run->destination, x, y)[0] = PixelAt(run->strokeBuffer, x, y)[0];
    }
    return;
  }
  UnpackPlaneRow(run, kEdgeStrokePlane, y, run->edgeRow);
  for (int32_t x = 0; x < width; ++x) {
    run->rowBuffer[3 * x] = run->edgeRow[x];
    run->rowBuffer[3 * x + 1] = 0;
    run->rowBuffer[3 * x + 2] = 0;
  }
  buf32Line(run->destination, y, kLineWrite, run->rowBuffer);
}
