/*
 * Hops from chunk header to chunk header, counting ANMF tags without reading any payload.
 */
#include "webp_frames.h"

#include <string.h>

uint64_t CountWebpFrames(const uint8_t* data, size_t size) {
  if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WEBP", 4) != 0) return 0;
  uint64_t frames = 0;
  for (size_t at = 12; at + 8 <= size;) {
    const uint64_t bytes = static_cast<uint64_t>(data[at + 4]) | data[at + 5] << 8 |
                           data[at + 6] << 16 | static_cast<uint64_t>(data[at + 7]) << 24;
    frames += memcmp(data + at, "ANMF", 4) == 0;
    // RIFF pads odd payloads to even length: 5 bytes advance by 8 + 5 + 1 = 14.
    at += 8 + bytes + (bytes & 1);
  }
  return frames;
}
