/*
 * Hops from chunk header to chunk header, starting at byte 12, until one cannot be read whole,
 * tallying the ANMF ones.
 */
#include "webp_frames.h"

#include <string.h>

uint64_t CountWebpFrames(const PictureBytes& bytes) {
  uint8_t head[12];
  if (bytes.Read(0, head, sizeof head) != sizeof head || memcmp(head, "RIFF", 4) != 0 ||
      memcmp(head + 8, "WEBP", 4) != 0) {
    return 0;
  }
  uint64_t frames = 0;
  uint8_t chunk[8];
  for (uint64_t at = 12; bytes.Read(at, chunk, sizeof chunk) == sizeof chunk;) {
    const uint64_t length = static_cast<uint64_t>(chunk[4]) | chunk[5] << 8 | chunk[6] << 16 |
                            static_cast<uint64_t>(chunk[7]) << 24;
    frames += memcmp(chunk, "ANMF", 4) == 0;
    // An odd length is followed by a pad byte: length 5 advances 8 + 5 + 1 = 14.
    at += 8 + length + (length & 1);
  }
  return frames;
}
