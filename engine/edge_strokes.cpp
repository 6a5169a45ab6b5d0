// Edge stroke pass. Binarises the edge map at 230 (231 and up light); the
// smear of the diagonal stroke pass averages it along the main diagonals
// (x - y constant) into byte 1 of strokeBuffer, and this pass copies those
// strokes diagonal by diagonal into byte 0 of the destination, replacing the
// tone plane there. Two host calls a pixel: one read, one write.
#include "engine_internal.h"

namespace {

enum { kEdgeCut = 230 };

}  // namespace

void BinariseEdgeRow(uint8_t* edges, int32_t width) {
  for (int32_t x = 0; x < width; ++x) edges[x] = edges[x] > kEdgeCut ? 255 : 0;
}

void ProduceEdgeStrokes(const CharcoalRun* run, int32_t x0, int32_t y0, int32_t rise) {
  for (int32_t x = x0, y = y0; x < run->width && y < run->height; ++x, y += rise) {
    PixelAt(run->destination, x, y)[0] = PixelAt(run->strokeBuffer, x, y)[1];
  }
}
