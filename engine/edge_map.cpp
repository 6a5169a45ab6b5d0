// Edge map pass. From three rows of tones, one row of edge values: 255 minus
// how much darker a pixel is than its eight neighbours, limited to 0..255.
// The first and last columns are 255; the first and last rows stand in for
// their own missing neighbour rows (the caller hands the row itself).
#include "engine_internal.h"
#include "processor_lanes.h"

namespace engine_internal {

namespace {

void EdgeRow(int32_t width, const uint8_t* up, const uint8_t* row, const uint8_t* down,
             uint8_t* edges) {
  edges[0] = 255;
  edges[width - 1] = 255;
  for (int32_t x = 1; x <= width - 2; ++x) {
    int32_t neighbours = up[x - 1] + up[x] + up[x + 1] + row[x - 1] + row[x + 1] + down[x - 1] +
                         down[x] + down[x + 1];
    int32_t v = 8 * row[x] - neighbours + 255;
    edges[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

}  // namespace

void ProduceEdgeRow(int32_t width, const uint8_t* up, const uint8_t* row, const uint8_t* down,
                    uint8_t* edges) {
  RowWork<EdgeRow>(width, up, row, down, edges);
}

}  // namespace engine_internal
