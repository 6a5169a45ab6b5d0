// Diagonal stroke pass and the moving average both stroke passes share. Reads
// a plane (mask or edges, 0 or 255) row by row and gives back, row by row, the
// centred average of K samples along each diagonal, the window pushed inward at
// its ends (a diagonal no longer than K gets its mean). Sums along the diagonals
// keep the cost per pixel constant whatever K is; the last 4H + 4 rows are kept.
#include "engine_internal.h"
#include "processor_lanes.h"
#include "small_division.h"

namespace engine_internal {

namespace {

inline int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }

const uint16_t* SumRow(const DiagonalSmear* smear, int32_t y) {
  return smear->sums + static_cast<size_t>(y % smear->ringRows) * smear->width;
}

void AddRow(DiagonalSmear* smear, int32_t y, const uint8_t* values) {
  uint16_t* row = const_cast<uint16_t*>(SumRow(smear, y));
  const int32_t width = smear->width, direction = smear->direction;
  if (y == 0) {
    for (int32_t x = 0; x < width; ++x) row[x] = values[x];
    return;
  }
  // The cell above (x, y) on its diagonal is (x - direction, y - 1); in the
  // one column where that lies outside the row, a diagonal starts.
  const uint16_t* above = SumRow(smear, y - 1);
  const int32_t start = direction == kMainDiagonal ? 0 : width - 1;
  const int32_t first = direction == kMainDiagonal ? 1 : 0;
  const int32_t end = direction == kMainDiagonal ? width : width - 1;
  for (int32_t x = first; x < end; ++x) {
    row[x] = static_cast<uint16_t>(values[x] + above[x - direction]);
  }
  row[start] = values[start];
}

void AverageRow(const DiagonalSmear* smear, int32_t y, uint8_t* out) {
  const int32_t width = smear->width, height = smear->height;
  const int32_t window = smear->window, half = smear->half, direction = smear->direction;
  // The rows a window of row y can reach, 2H + 1 either side, found once.
  enum { kMaxReach = 2 * kLargestHalfWindow + 1 };
  const uint16_t* reach[2 * kMaxReach + 1] = {};
  const int32_t span = 2 * half + 1;
  for (int32_t rows = -span; rows <= span; ++rows) {
    if (y + rows >= 0 && y + rows < height) reach[kMaxReach + rows] = SumRow(smear, y + rows);
  }
  auto average = [&](int32_t x) {
    // Cells of the diagonal through (x, y) by position from its top cell;
    // going down one row moves x by `direction`.
    const int32_t leftRoom = x, rightRoom = width - 1 - x;
    const int32_t position = Smaller(direction == kAntiDiagonal ? rightRoom : leftRoom, y);
    const int32_t below =
        Smaller(direction == kAntiDiagonal ? leftRoom : rightRoom, height - 1 - y);
    const int32_t length = position + below + 1;
    auto sumAt = [&](int32_t cell) {
      const int32_t rows = cell - position;
      return reach[kMaxReach + rows][x + rows * direction];
    };
    if (length <= window) return static_cast<uint8_t>(DivideSmall(sumAt(length - 1), length));
    int32_t last = position + half;  // last cell of the window
    if (last < window - 1) last = window - 1;
    if (last > length - 1) last = length - 1;
    const uint16_t before = last >= window ? sumAt(last - window) : 0;
    return static_cast<uint8_t>(DivideSmall(static_cast<uint16_t>(sumAt(last) - before), window));
  };
  // Where a pixel has H + 1 cells above it on its diagonal and H below, its
  // window is centred and whole: two sums, H rows down and H + 1 rows up.
  int32_t first = 0, end = 0;
  if (y >= half + 1 && y + half <= height - 1) {
    first = direction == kAntiDiagonal ? half : half + 1;
    end = direction == kAntiDiagonal ? width - 1 - half : width - half;
    if (first > width) first = width;
    if (end < first) end = first;
  }
  int32_t x = 0;
  for (; x < first; ++x) out[x] = average(x);
  const uint16_t* lower = reach[kMaxReach + half];
  const uint16_t* upper = reach[kMaxReach - half - 1];
  const ShortDivisor byWindow = smear->byWindow;
  for (; x < end; ++x) {
    const uint16_t sum =
        static_cast<uint16_t>(lower[x + half * direction] - upper[x - (half + 1) * direction]);
    out[x] = static_cast<uint8_t>(window == 1 ? sum : ShortQuotient(sum, byWindow));
  }
  for (; x < width; ++x) out[x] = average(x);
}

}  // namespace

int32_t SmearRingRows(int32_t halfWindow) { return 4 * halfWindow + 4; }

void SetUpSmear(DiagonalDirection direction, int32_t width, int32_t height, int32_t window,
                uint16_t* sums, DiagonalSmear* smear) {
  smear->direction = direction;
  smear->width = width;
  smear->height = height;
  smear->window = window;
  smear->half = window / 2;
  smear->ringRows = SmearRingRows(smear->half);
  smear->sums = sums;
  if (window > 1) smear->byWindow = ShortDivisorFor(static_cast<uint32_t>(window));
}

void FeedDiagonalStrokes(DiagonalStrokeRows* rows, int32_t y, const uint8_t* mask) {
  SmearAddRow(&rows->smear, y, mask);
}

void ProduceDiagonalStrokeRow(DiagonalStrokeRows* rows, int32_t y) {
  SmearRow(&rows->smear, y, rows->strokes);
}

void SmearAddRow(DiagonalSmear* smear, int32_t y, const uint8_t* values) {
  RowWork<AddRow>(smear, y, values);
}

void SmearRow(const DiagonalSmear* smear, int32_t y, uint8_t* out) {
  RowWork<AverageRow>(smear, y, out);
}

}  // namespace engine_internal
