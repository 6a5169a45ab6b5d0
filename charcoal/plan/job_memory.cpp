#include "job_memory.h"

#include <algorithm>

#include "result_rows.h"

namespace {

// Wine's process and the host program, beside their buffers: about 15 MiB
// resident each, measured here.
const uint64_t kHostBaseBytes = uint64_t{16} * kMiB;
// libvips and the command itself.
const uint64_t kCommandBaseBytes = uint64_t{32} * kMiB;
// Resident, measured here: Wine's server with a dozen hosts; the warm
// service (the command's program, libvips loaded); and the warm starter and
// the launcher that stands for a run handed to it, by their own pages (the
// starter's libraries are the pages of the run it forks, counted there).
const uint64_t kWineServerBytes = uint64_t{8} * kMiB;
const uint64_t kWarmServiceBytes = uint64_t{22} * kMiB;
const uint64_t kWarmStarterBytes = uint64_t{4} * kMiB;

}  // namespace

uint64_t HostBytes(uint64_t piecePixels) { return kHostBaseBytes + piecePixels * 12; }

uint64_t SharedHostBytes(int warm) {
  return kWineServerBytes + (warm ? kWarmServiceBytes + kWarmStarterBytes : 0);
}

uint64_t CommandBytes(const PictureExtent& picture, int streamed, int alpha, uint64_t piecesOut,
                      uint64_t piecePixels) {
  const uint64_t framePixels = picture.width * picture.height;
  const uint64_t rows = picture.height * picture.frames;
  const uint64_t results = streamed ? RingRows(picture.width * 3, rows) * picture.width * 3
                                    : framePixels * picture.frames * 3;
  // libvips' strips, decoding and encoding (8 of them measured, for a
  // 100 MP photograph, JPEG to JPEG).
  const uint64_t strips = std::min<uint64_t>(8 * LibraryStripRows(), rows) * picture.width * 3;
  // A piece's rows on their way out and its kept rows on their way back.
  return kCommandBaseBytes + results + strips + (alpha ? framePixels * picture.frames : 0) +
         piecesOut * piecePixels * 6;
}

size_t MemoryHolds(uint64_t available, uint64_t eachBytes) {
  if (available == 0 || eachBytes == 0) return SIZE_MAX;
  return static_cast<size_t>(std::max<uint64_t>(1, available / eachBytes));
}
