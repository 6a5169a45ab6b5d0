// The two planes of one byte a pixel that the tone stage leaves for later
// passes, the edge strokes and the strokes' greys, packed into maskBuffer
// three plane rows to a buffer row: a host call then brings three values
// instead of one. Plane row f = 2y + plane lies in buffer row f / 3 from byte
// (f % 3) x width; the rows arrive in that order and leave as whole rows.
#include <string.h>

#include "engine_internal.h"

namespace {

int32_t PlaneRowIndex(PackedPlane plane, int32_t y) { return 2 * y + plane; }

}  // namespace

void PackPlaneRow(CharcoalRun* run, const uint8_t* values) {
  const int32_t slot = run->packedRows % 3;
  memcpy(run->packedRow + static_cast<size_t>(slot) * run->width, values,
         static_cast<size_t>(run->width));
  ++run->packedRows;
  if (slot == 2) buf32Line(run->maskBuffer, run->packedRows / 3 - 1, kLineWrite, run->packedRow);
}

void FlushPackedRows(CharcoalRun* run) {
  const int32_t slot = run->packedRows % 3;
  if (slot == 0) return;
  memset(run->packedRow + static_cast<size_t>(slot) * run->width, 0,
         static_cast<size_t>(3 - slot) * run->width);
  buf32Line(run->maskBuffer, run->packedRows / 3, kLineWrite, run->packedRow);
}

void UnpackPlaneRow(const CharcoalRun* run, PackedPlane plane, int32_t y, uint8_t* out) {
  const int32_t f = PlaneRowIndex(plane, y), bufferRow = f / 3;
  const int32_t first = f % 3 * run->width, end = first + run->width;
  // Bytes first..end - 1 of the buffer row: whole pixels between a first
  // and a last pixel that may hold only some of them.
  int32_t byte = first;
  for (; byte < end && (byte % 3 != 0 || byte + 3 > end); ++byte) {
    out[byte - first] = PixelAt(run->maskBuffer, byte / 3, bufferRow)[byte % 3];
  }
  for (; byte + 3 <= end; byte += 3) {
    memcpy(out + (byte - first), PixelAt(run->maskBuffer, byte / 3, bufferRow), 3);
  }
  for (; byte < end; ++byte) {
    out[byte - first] = PixelAt(run->maskBuffer, byte / 3, bufferRow)[byte % 3];
  }
}
