// Diagonal stroke pass and the moving average both stroke passes share.
// Reads byte 0 of maskBuffer (0 or 255), writes byte 0 of strokeBuffer along
// every anti-diagonal (x + y constant): a centred average of K samples whose
// window is pushed inward at the ends. A running sum keeps the cost of a
// diagonal proportional to its length, whatever K is.
#include "engine_internal.h"

namespace {

int32_t DiagonalLength(const CharcoalRun* run, int32_t x0, int32_t y0,
                       DiagonalDirection direction) {
  int32_t across = run->width - x0;
  int32_t down = direction == kAntiDiagonal ? y0 + 1 : run->height - y0;
  return across < down ? across : down;
}

}  // namespace

void SmearDiagonal(const CharcoalRun* run, BufferHandle from, BufferHandle to, int32_t x0,
                   int32_t y0, DiagonalDirection direction) {
  const int32_t length = DiagonalLength(run, x0, y0, direction);
  const int32_t window = run->strokeWindow;
  const int32_t half = run->halfWindow;
  auto cell = [&](BufferHandle buffer, int32_t j) {
    return PixelAt(buffer, x0 + j, y0 + j * direction);
  };

  const int32_t samples = window < length ? window : length;
  int32_t sum = 0;
  for (int32_t j = 0; j < samples; ++j) sum += cell(from, j)[0];

  int32_t next = 0;  // first cell not yet written
  const int32_t headEnd = half < length - 1 ? half : length - 1;
  for (; next <= headEnd; ++next) cell(to, next)[0] = static_cast<uint8_t>(sum / samples);
  for (int32_t j = half + 1; j + half <= length - 1; ++j) {
    sum += cell(from, j + half)[0] - cell(from, j - half - 1)[0];
    cell(to, j)[0] = static_cast<uint8_t>(sum / samples);
    next = j + 1;
  }
  for (; next < length; ++next) cell(to, next)[0] = static_cast<uint8_t>(sum / samples);
}

bool RunDiagonalStrokePass(CharcoalRun* run) {
  for (int32_t d = 0; d < run->height; ++d) {
    SmearDiagonal(run, run->maskBuffer, run->strokeBuffer, 0, d, kAntiDiagonal);
    if (!CountRow(run)) return false;
  }
  // The diagonals that start in the last row; the first of them was done above
  // and comes out the same. Not counted.
  for (int32_t c = 0; c < run->width; ++c) {
    SmearDiagonal(run, run->maskBuffer, run->strokeBuffer, c, run->height - 1, kAntiDiagonal);
  }
  return true;
}
