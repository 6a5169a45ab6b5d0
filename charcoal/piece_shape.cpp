#include "piece_shape.h"

#include <algorithm>

#include "band_cut.h"
#include "frame_exchange.h"

namespace {

// A part this small goes to one host whole: cutting it buys nothing.
const uint64_t kWholeBelowPixels = uint64_t{1} << 20;
// Bands of about this many pixels, each keeping four margins at least (its
// margins are drawn twice): a host holds four buffers of 3 bytes a pixel of
// its band, so small bands let more hosts draw in the same memory.
const uint64_t kBandPixels = uint64_t{1} << 19;
// Groups of an animation's frames about this large.
const uint64_t kGroupPiecePixels = uint64_t{1} << 20;

uint64_t Above(uint64_t count, uint64_t each) { return (count + each - 1) / each; }

}  // namespace

PieceShape ShapePieces(uint32_t width, uint32_t height, uint32_t frames, int whole,
                       int32_t strokeLength, size_t hosts, uint32_t bandRows) {
  PieceShape shape;
  const uint64_t framePixels = uint64_t{width} * height;
  if (whole || (bandRows == 0 && framePixels * frames < kWholeBelowPixels)) return shape;
  hosts = std::max<size_t>(1, hosts);
  shape.whole = 0;
  shape.margin = BandMargin(strokeLength);
  if (bandRows > 0) {
    if (bandRows >= height) return PieceShape{};
    shape.keptRows = bandRows;
    return shape;
  }
  if (framePixels > kGroupPiecePixels) {
    // Bands, as many a frame as keeps every host busy to the end: a whole
    // number of rounds over the hosts when the frame is alone.
    const uint64_t least = std::max<uint64_t>(4 * shape.margin, Above(kBandPixels, width));
    uint64_t bands = Above(height, least);
    if (frames < hosts) bands = Above(bands, hosts) * hosts;
    uint64_t kept = Above(height, bands);
    // Rows that do not divide evenly may leave a round short: a band a row
    // or two shorter fills it, where the rounds are few enough to matter.
    while (frames < hosts && kept > 1 && Above(height, kept) % hosts != 0 &&
           Above(height, kept) < 8 * hosts) {
      kept--;
    }
    if (kept < height) {
      shape.keptRows = static_cast<uint32_t>(kept);
      return shape;
    }
  }
  shape.framesEach = static_cast<uint32_t>(std::min<uint64_t>(
      Above(frames, hosts), std::max<uint64_t>(1, kGroupPiecePixels / framePixels)));
  if (shape.framesEach >= frames) return PieceShape{};
  return shape;
}

uint64_t CountPieces(const PieceShape& shape, uint32_t width, uint32_t height, uint32_t frames,
                     uint64_t* largestPixels) {
  const uint64_t framePixels = uint64_t{width} * height;
  if (shape.whole) {
    // The host draws a few frames at a time.
    *largestPixels = framePixels * GroupFrames(framePixels, frames);
    return 1;
  }
  if (shape.keptRows > 0 && shape.keptRows < height) {
    *largestPixels =
        uint64_t{width} * std::min<uint64_t>(height, shape.keptRows + 2 * shape.margin);
    return uint64_t{frames} * Above(height, shape.keptRows);
  }
  *largestPixels = framePixels * shape.framesEach;
  return Above(frames, shape.framesEach);
}

std::string DescribePieces(const PieceShape& shape, uint32_t width, uint32_t height,
                           uint32_t frames, size_t hosts) {
  uint64_t largest = 0;
  const uint64_t pieces = CountPieces(shape, width, height, frames, &largest);
  if (shape.whole) return "whole on one host";
  const uint64_t drawing = std::min<uint64_t>(pieces, hosts);
  const int bands = shape.keptRows > 0 && shape.keptRows < height;
  return "in " + std::to_string(pieces) + (bands ? " bands of " : " groups of ") +
         std::to_string(bands ? shape.keptRows : shape.framesEach) + (bands ? " rows" : " frames") +
         " on " + std::to_string(drawing) + (drawing == 1 ? " host" : " hosts");
}
