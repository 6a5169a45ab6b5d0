#include "job_memory.h"

#include <algorithm>

#include "frame_exchange.h"
#include "result_rows.h"

namespace {

// Wine's processes, the host program and libvips, whatever the picture.
const uint64_t kJobBaseBytes = 96ull << 20;

}  // namespace

uint64_t JobBytes(const PictureExtent& picture, int streamed, int alpha) {
  const uint64_t framePixels = picture.width * picture.height;
  // The host draws a group of frames at a time: a source, a destination and
  // the effect's two work buffers each, 3 bytes a pixel apiece.
  uint64_t held = std::min<uint64_t>(picture.frames, kGroupFrames);
  if (framePixels > 0)
    held = std::min<uint64_t>(held, std::max<uint64_t>(1, kGroupPixels / framePixels));
  // The command: every frame's result, or a ring of their rows, and alpha.
  const uint64_t rows = picture.height * picture.frames;
  const uint64_t results = streamed ? RingRows(picture.width * 3, rows) * picture.width * 3
                                    : framePixels * picture.frames * 3;
  return kJobBaseBytes + framePixels * 12 * held + results +
         (alpha ? framePixels * picture.frames : 0);
}

size_t JobsMemoryHolds(uint64_t available, uint64_t jobBytes) {
  if (available == 0 || jobBytes == 0) return SIZE_MAX;
  return static_cast<size_t>(std::max<uint64_t>(1, available / jobBytes));
}
