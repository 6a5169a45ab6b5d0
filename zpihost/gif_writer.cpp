// GIF output written here rather than by WIC: Wine's encoder takes no frame
// offsets, delays, disposals or loop count. The frames come in whole; each
// goes out as the rectangle of its input patch grown to cover every pixel
// that differs from what a viewer already shows, with the unchanged pixels
// inside it transparent. Each frame has its own palette of at most 255
// colours (median cut) plus the transparent entry; alpha below 128 is
// transparent, as GIF has no partial transparency.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "image_io.h"
#include "byte_order.h"
#include "lzw_codes.h"

namespace {

// EncodeGif walks the frames in order and keeps in Screen what a viewer would be showing, so every
// frame must be painted and disposed of there before the next is compared. For each one it marks
// the pixels to draw, grows a Rect around them, and counts their colours for MakePalette.
// NearestIndex then maps the drawn pixels to palette entries, and CompressGifIndices sends the
// indices through CompressLzw, whose codes come back to PutCode and leave as sub-blocks by way of
// PutByte.
struct Rect {
  int32_t x0, y0, x1, y1;  // x1, y1 exclusive; empty when x0 >= x1
};

// An empty rectangle is replaced, not widened, or its 0, 0 corner would be drawn in. From empty,
// (5, 3) gives {5, 3, 6, 4}, and (2, 7) then gives {2, 3, 6, 8}.
void Grow(Rect* rect, int32_t x, int32_t y) {
  if (rect->x0 >= rect->x1) {
    *rect = Rect{x, y, x + 1, y + 1};
    return;
  }
  rect->x0 = std::min(rect->x0, x);
  rect->y0 = std::min(rect->y0, y);
  rect->x1 = std::max(rect->x1, x + 1);
  rect->y1 = std::max(rect->y1, y + 1);
}

// at counts pixels, not bytes; the first of the three bytes ends up highest, as Channel expects.
uint32_t ColourAt(const Picture& picture, size_t at) {
  const uint8_t* p = &picture.pixels[at * 3];
  return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

// Channel 0 is the top byte of the 24 bits: Channel(0x123456, 1) is 0x34.
int Channel(uint32_t colour, int channel) { return colour >> (16 - 8 * channel) & 0xFF; }

// At most 255 colours standing for the given ones, by median cut: split the
// box with the widest channel range at its weighted median until there are
// enough boxes, then take each box's weighted mean.
std::vector<uint32_t> MakePalette(const std::unordered_map<uint32_t, uint32_t>& counts) {
  // The map's iteration order is unspecified, so the colours are put in a fixed order before
  // anything is built on it.
  std::vector<std::pair<uint32_t, uint32_t>> colours(counts.begin(), counts.end());
  std::sort(colours.begin(), colours.end());  // the same palette on every run
  std::vector<uint32_t> palette;
  // Up to 255 colours are kept exactly, and no colours give an empty palette, which EncodeGif
  // handles. Stopping at 255 leaves index 255 for the transparent entry.
  if (colours.size() <= 255) {
    for (const auto& colour : colours) palette.push_back(colour.first);
    return palette;
  }
  struct Box {
    size_t begin, end;
  };
  // Returns the widest spread in the box and sets its channel; on a tie the earlier channel stays.
  auto range = [&](const Box& box, int* widest) {
    int best = -1;
    for (int c = 0; c < 3; c++) {
      int low = 255, high = 0;
      for (size_t i = box.begin; i < box.end; i++) {
        low = std::min(low, Channel(colours[i].first, c));
        high = std::max(high, Channel(colours[i].first, c));
      }
      if (high - low > best) best = high - low, *widest = c;
    }
    return best;
  };
  std::vector<Box> boxes = {Box{0, colours.size()}};
  while (boxes.size() < 255) {
    int bestRange = 0, bestChannel = 0;
    size_t bestBox = boxes.size();
    for (size_t b = 0; b < boxes.size(); b++) {
      int channel = 0;
      // A box of one colour counts as 0 and is never split. The colours are distinct, so a box of
      // two or more has a range of at least 1.
      int width = boxes[b].end - boxes[b].begin > 1 ? range(boxes[b], &channel) : 0;
      if (width > bestRange) bestRange = width, bestChannel = channel, bestBox = b;
    }
    if (bestBox == boxes.size()) break;
    Box box = boxes[bestBox];
    std::sort(colours.begin() + box.begin, colours.begin() + box.end,
              [&](const auto& a, const auto& b) {
                return Channel(a.first, bestChannel) < Channel(b.first, bestChannel);
              });
    uint64_t total = 0, half = 0;
    for (size_t i = box.begin; i < box.end; i++) total += colours[i].second;
    size_t split = box.begin + 1;
    // Stopping before the last colour keeps both halves non-empty. Counts 5, 2, 1 split after the
    // first, as 5 * 2 >= 8; counts 1, 1, 6 never reach half and split before the last.
    for (size_t i = box.begin; i < box.end - 1; i++) {
      half += colours[i].second;
      split = i + 1;
      if (half * 2 >= total) break;
    }
    boxes[bestBox] = Box{box.begin, split};
    boxes.push_back(Box{split, box.end});
  }
  for (const Box& box : boxes) {
    // Adding half the weight rounds to nearest: value 10 counted 3 times and 20 once give (50 + 2)
    // / 4 = 13.
    uint64_t sum[3] = {}, weight = 0;
    for (size_t i = box.begin; i < box.end; i++) {
      for (int c = 0; c < 3; c++) sum[c] += static_cast<uint64_t>(Channel(colours[i].first, c)) * colours[i].second;
      weight += colours[i].second;
    }
    uint32_t mean = 0;
    for (int c = 0; c < 3; c++) mean = mean << 8 | static_cast<uint32_t>((sum[c] + weight / 2) / weight);
    palette.push_back(mean);
  }
  return palette;
}

// The palette must not be empty. The first of equally near entries wins, and the answer is cached,
// so a repeated colour skips the search. The starting distance lies above the largest possible
// one, 3 * 255 * 255.
uint8_t NearestIndex(const std::vector<uint32_t>& palette, uint32_t colour,
                     std::unordered_map<uint32_t, uint8_t>* cache) {
  auto found = cache->find(colour);
  if (found != cache->end()) return found->second;
  int best = 0, bestDistance = 1 << 30;
  for (size_t i = 0; i < palette.size(); i++) {
    int distance = 0;
    for (int c = 0; c < 3; c++) {
      int d = Channel(palette[i], c) - Channel(colour, c);
      distance += d * d;
    }
    if (distance < bestDistance) bestDistance = distance, best = static_cast<int>(i);
  }
  (*cache)[colour] = static_cast<uint8_t>(best);
  return static_cast<uint8_t>(best);
}

// Codes packed from the lowest bit up, in sub-blocks of at most 255 bytes.
struct CodeWriter {
  std::vector<uint8_t>* out = nullptr;
  std::vector<uint8_t> block;
  uint32_t bits = 0;
  int bitCount = 0;
};

// Bytes are held back because a sub-block's length goes out before its data; a full block is
// written at once.
void PutByte(CodeWriter* writer, uint8_t byte) {
  writer->block.push_back(byte);
  if (writer->block.size() < 255) return;
  writer->out->push_back(255);
  writer->out->insert(writer->out->end(), writer->block.begin(), writer->block.end());
  writer->block.clear();
}

// Fewer than 8 bits stay behind between calls, which leaves room in the 32 for the next code. The
// 3-bit codes 4, 1, 5 add up to 4 + 8 + 320 = 332 in 9 bits: byte 76 goes out and one bit, 1,
// stays.
void PutCode(void* sink, uint32_t code, int width) {
  CodeWriter* writer = static_cast<CodeWriter*>(sink);
  writer->bits |= code << writer->bitCount;
  writer->bitCount += width;
  for (; writer->bitCount >= 8; writer->bitCount -= 8, writer->bits >>= 8) {
    PutByte(writer, static_cast<uint8_t>(writer->bits));
  }
}

void CompressGifIndices(const std::vector<uint8_t>& indices, int minimumCodeSize,
                        std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(minimumCodeSize));
  CodeWriter writer;
  writer.out = out;
  CompressLzw(indices.data(), indices.size(), LzwVariant{minimumCodeSize, 0}, PutCode, &writer);
  // The last bits go out as a byte padded with zeros above. That byte may itself fill the block
  // and empty it, hence the test below: a block of length 0 would read as the end of the data.
  if (writer.bitCount > 0) PutByte(&writer, static_cast<uint8_t>(writer.bits));
  if (!writer.block.empty()) {
    out->push_back(static_cast<uint8_t>(writer.block.size()));
    out->insert(out->end(), writer.block.begin(), writer.block.end());
  }
  out->push_back(0);
}

// What the viewer shows between frames: per pixel, opaque or not, and the
// exact result colour the shown (quantized) colour stands for.
struct Screen {
  // colour holds a meaning only where opaque is 1; clearing a patch resets opaque alone.
  std::vector<uint8_t> opaque;
  std::vector<uint32_t> colour;
};

}  // namespace

// Needs at least one frame. Returns 1, or 0 with a reason and bytes untouched when the sizes
// differ.
int EncodeGif(const PictureFile& file, std::vector<uint8_t>* bytes, std::string* reason) {
  const int32_t width = file.frames[0].width, height = file.frames[0].height;
  for (const Picture& frame : file.frames) {
    if (frame.width != width || frame.height != height) {
      return *reason = "GIF frames must all have one size", 0;
    }
  }
  // Placements count only when there is one for each frame; otherwise the defaults below apply to
  // all frames.
  const int placed = file.placements.size() == file.frames.size();
  bytes->assign({'G', 'I', 'F', '8', '9', 'a'});
  PutLittle16(bytes, static_cast<uint32_t>(width));
  PutLittle16(bytes, static_cast<uint32_t>(height));
  bytes->insert(bytes->end(), {0x70, 0, 0});  // no global table; 8 bits of colour resolution
  // A negative count writes no loop block; 0 is written and means looping for ever.
  if (file.loopCount >= 0) {
    const char kApplication[] = "NETSCAPE2.0";
    bytes->insert(bytes->end(), {0x21, 0xFF, 11});
    bytes->insert(bytes->end(), kApplication, kApplication + 11);
    bytes->insert(bytes->end(), {3, 1});
    PutLittle16(bytes, static_cast<uint32_t>(file.loopCount));
    bytes->push_back(0);
  }
  const size_t count = static_cast<size_t>(width) * height;
  Screen screen{std::vector<uint8_t>(count, 0), std::vector<uint32_t>(count, 0)};
  Screen saved;
  std::vector<uint8_t> draw(count);
  for (size_t f = 0; f < file.frames.size(); f++) {
    const Picture& frame = file.frames[f];
    const int hasAlpha = !frame.alpha.empty();
    // Without placements, frames with alpha are cleared after showing, so that the next one does
    // not appear over them; the others stay. The default delay is 10 hundredths of a second.
    int32_t disposal = placed ? file.placements[f].disposal : hasAlpha ? 2 : 1;
    int32_t delay = placed ? file.placements[f].delayCs : 10;
    Rect rect = {0, 0, 0, 0};
    if (placed) {
      const FramePlacement& p = file.placements[f];
      // The patch is clipped to the canvas, with the sums in 64 bits so that they cannot overflow:
      // left 90 and width 20 on a canvas 100 wide end at 100.
      rect = Rect{std::min(p.left, width), std::min(p.top, height),
                  static_cast<int32_t>(std::min<int64_t>(int64_t{p.left} + p.width, width)),
                  static_cast<int32_t>(std::min<int64_t>(int64_t{p.top} + p.height, height))};
    } else if (disposal == 2) {
      // Disposal clears just the frame's rectangle, so the full canvas is taken to leave nothing
      // behind.
      rect = Rect{0, 0, width, height};
    }
    // The copy must be taken before this frame is painted into screen.
    if (disposal == 3) saved = screen;
    for (int32_t y = 0; y < height; y++) {
      for (int32_t x = 0; x < width; x++) {
        size_t at = static_cast<size_t>(y) * width + x;
        int opaque = !hasAlpha || frame.alpha[at] >= 128;
        // The comparison uses exact colours, so a pixel that has not changed is skipped even if
        // its palette entry was only close to it.
        draw[at] = opaque && (!screen.opaque[at] || screen.colour[at] != ColourAt(frame, at));
        if (draw[at]) Grow(&rect, x, y);
      }
    }
    // A frame that changes nothing still goes out, as one transparent pixel, so that its delay is
    // kept.
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) rect = Rect{0, 0, 1, 1};
    std::unordered_map<uint32_t, uint32_t> colours;
    int transparent = 0;
    for (int32_t y = rect.y0; y < rect.y1; y++) {
      for (int32_t x = rect.x0; x < rect.x1; x++) {
        size_t at = static_cast<size_t>(y) * width + x;
        // Only drawn pixels are counted; the unchanged ones take no room in the palette.
        if (draw[at]) colours[ColourAt(frame, at)]++;
        else transparent = 1;
      }
    }
    std::vector<uint32_t> palette = MakePalette(colours);
    // Taken before the extra entry is appended, so it is that entry's index, at most 255.
    const uint8_t transparentIndex = static_cast<uint8_t>(palette.size());
    if (transparent || palette.empty()) palette.push_back(0);
    // The table holds a power of two, at least 2 entries: a palette of 5 needs 3 bits and 8 slots,
    // one of 256 needs 8 bits.
    int tableBits = 1;
    while ((1u << tableBits) < palette.size()) tableBits++;
    std::unordered_map<uint32_t, uint8_t> cache;
    std::vector<uint8_t> indices;
    indices.reserve(static_cast<size_t>(rect.x1 - rect.x0) * (rect.y1 - rect.y0));
    for (int32_t y = rect.y0; y < rect.y1; y++) {
      for (int32_t x = rect.x0; x < rect.x1; x++) {
        size_t at = static_cast<size_t>(y) * width + x;
        if (!draw[at]) {
          indices.push_back(transparentIndex);
          continue;
        }
        uint32_t colour = ColourAt(frame, at);
        indices.push_back(NearestIndex(palette, colour, &cache));
        // The exact colour is recorded, not the palette's, for the next frame's comparison.
        screen.opaque[at] = 1;
        screen.colour[at] = colour;
      }
    }
    bytes->insert(bytes->end(), {0x21, 0xF9, 4});
    // Disposal sits from bit 2 up and the transparency flag in bit 0: disposal 2 with transparency
    // gives 9.
    bytes->push_back(static_cast<uint8_t>((disposal & 7) << 2 | (transparent ? 1 : 0)));
    PutLittle16(bytes, static_cast<uint32_t>(delay));
    bytes->push_back(transparent ? transparentIndex : 0);
    bytes->push_back(0);
    bytes->push_back(0x2C);
    PutLittle16(bytes, static_cast<uint32_t>(rect.x0));
    PutLittle16(bytes, static_cast<uint32_t>(rect.y0));
    PutLittle16(bytes, static_cast<uint32_t>(rect.x1 - rect.x0));
    PutLittle16(bytes, static_cast<uint32_t>(rect.y1 - rect.y0));
    // The top bit announces a local colour table, and the low bits hold its size less one: 3 table
    // bits give 0x82. The loop below must then write all 8 slots, padding with black.
    bytes->push_back(static_cast<uint8_t>(0x80 | (tableBits - 1)));
    for (size_t i = 0; i < (1u << tableBits); i++) {
      uint32_t colour = i < palette.size() ? palette[i] : 0;
      for (int c = 0; c < 3; c++) bytes->push_back(static_cast<uint8_t>(Channel(colour, c)));
    }
    // GIF requires a minimum code size of 2 even for a two-colour table.
    CompressGifIndices(indices, std::max(2, tableBits), bytes);
    // The viewer's disposal is repeated on screen once the frame is painted: 2 clears the patch,
    // so the next frame must draw there again, 3 brings back the saved state, and other values
    // leave the frame standing.
    if (disposal == 2) {
      for (int32_t y = rect.y0; y < rect.y1; y++) {
        for (int32_t x = rect.x0; x < rect.x1; x++) screen.opaque[static_cast<size_t>(y) * width + x] = 0;
      }
    } else if (disposal == 3) {
      screen = saved;
    }
  }
  bytes->push_back(0x3B);
  return 1;
}
