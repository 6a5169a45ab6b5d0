// Edge stroke pass. Binarises the edge map in maskBuffer at 230 (231 and up
// light), then smears it along every main diagonal (x - y constant) into
// byte 0 of the destination, replacing the tone plane the edge map consumed.
#include "engine_internal.h"

namespace {

enum { kEdgeCut = 230 };

void BinariseEdgeMap(const CharcoalRun* run) {
  for (int32_t y = 0; y < run->height; ++y) {
    for (int32_t x = 0; x < run->width; ++x) {
      uint8_t* edge = PixelAt(run->maskBuffer, x, y);
      edge[0] = edge[0] > kEdgeCut ? 255 : 0;
    }
  }
}

}  // namespace

bool RunEdgeStrokePass(CharcoalRun* run) {
  BinariseEdgeMap(run);
  for (int32_t y0 = 0; y0 < run->height; ++y0) {
    SmearDiagonal(run, run->maskBuffer, run->destination, 0, y0, kMainDiagonal);
    if (!CountRow(run)) return false;
  }
  for (int32_t x0 = 1; x0 < run->width; ++x0) {
    SmearDiagonal(run, run->maskBuffer, run->destination, x0, 0, kMainDiagonal);
  }
  return true;
}
