// Edge map pass. Reads the tone plane (byte 0 of the destination), writes
// byte 0 of maskBuffer: 255 minus how much darker a pixel is than its eight
// neighbours, limited to 0..255. The first and last columns are 255; the
// first and last rows stand in for their own missing neighbour rows.
#include "engine_internal.h"

namespace {

int32_t ToneAt(const CharcoalRun* run, int32_t x, int32_t y) {
  return PixelAt(run->destination, x, y)[0];
}

}  // namespace

bool RunEdgeMapPass(CharcoalRun* run) {
  for (int32_t y = 0; y < run->height; ++y) {
    const int32_t up = y == 0 ? 0 : y - 1;
    const int32_t down = y == run->height - 1 ? run->height - 1 : y + 1;
    PixelAt(run->maskBuffer, 0, y)[0] = 255;
    PixelAt(run->maskBuffer, run->width - 1, y)[0] = 255;
    for (int32_t x = 1; x <= run->width - 2; ++x) {
      int32_t neighbours = ToneAt(run, x - 1, up) + ToneAt(run, x, up) + ToneAt(run, x + 1, up) +
                           ToneAt(run, x - 1, y) + ToneAt(run, x + 1, y) +
                           ToneAt(run, x - 1, down) + ToneAt(run, x, down) +
                           ToneAt(run, x + 1, down);
      int32_t v = 8 * ToneAt(run, x, y) - neighbours + 255;
      PixelAt(run->maskBuffer, x, y)[0] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    if (!CountRow(run)) return false;
  }
  return true;
}
