#include "gif_frames.h"

#include <ctype.h>
#include <gif_lib.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

struct Source {
  const uint8_t* bytes;
  size_t size;
  size_t at;
};

int ReadSource(GifFileType* gif, GifByteType* into, int wanted) {
  Source* source = static_cast<Source*>(gif->UserData);
  const size_t count = std::min(static_cast<size_t>(wanted), source->size - source->at);
  memcpy(into, source->bytes + source->at, count);
  source->at += count;
  return static_cast<int>(count);
}

// What a graphic control extension says of the image after it.
struct FrameControl {
  int disposal = 0;  // 2: cleared to transparent, 3: screen put back; others: left
  int transparentIndex = -1;
  int delay = 0;  // milliseconds
};

// The GIF record by record: extensions read, images handed over one at a
// time with the control that came before them.
class GifRecords {
 public:
  GifRecords(const uint8_t* bytes, size_t size) : source_{bytes, size, 0} {
    gif_ = DGifOpen(&source_, ReadSource, &error_);
  }
  ~GifRecords() {
    if (gif_ != nullptr) DGifCloseFile(gif_, nullptr);
  }
  GifRecords(const GifRecords&) = delete;
  GifRecords& operator=(const GifRecords&) = delete;

  GifFileType* gif() { return gif_; }
  int loop() const { return loop_; }
  uint32_t images() const { return images_; }

  // 1 with the next image's descriptor read (its pixels come next), 0 at
  // the end of the file, -1 when it is damaged.
  int NextImage(FrameControl* control) {
    if (gif_ == nullptr) return -1;
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) {
        // Files that stop after an image without the trailer, or with
        // bytes that are no record: browsers show the frames so far.
        if (images_ > 0) return 0;
        return Failed();
      }
      if (type == TERMINATE_RECORD_TYPE) return 0;
      if (type == EXTENSION_RECORD_TYPE) {
        if (!ReadExtension()) return Failed();
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) return Failed();
      if (DGifGetImageDesc(gif_) == GIF_ERROR) return Failed();
      // giflib keeps a record of every image read; each is used once here.
      GifFreeSavedImages(gif_);
      gif_->ImageCount = 0;
      *control = pending_;
      pending_ = FrameControl();
      images_++;
      return 1;
    }
  }

  // Reads past the rest of the image's compressed data.
  int SkipPixels() {
    GifByteType* block = nullptr;
    do {
      if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return Failed(), 0;
    } while (block != nullptr);
    return 1;
  }

  int Failed() {
    if (gif_ != nullptr) error_ = gif_->Error;
    return -1;
  }
  std::string Reason() const {
    // giflib says a short read in its own words of what it was reading.
    if (source_.at == source_.size) return "the file ends too soon";
    const char* text = GifErrorString(error_);
    std::string reason = text != nullptr ? text : "not a GIF";
    if (!reason.empty()) reason[0] = static_cast<char>(tolower(reason[0]));
    return reason;
  }

 private:
  int ReadExtension() {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return 0;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
      pending_.disposal = (block[1] >> 2) & 7;
      pending_.transparentIndex = (block[1] & 1) ? block[4] : -1;
      pending_.delay = (block[2] | block[3] << 8) * 10;
    }
    int looping =
        code == APPLICATION_EXT_FUNC_CODE && block != nullptr && block[0] == 11 &&
        (memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return 0;
      if (looping && block != nullptr && block[0] >= 3 && block[1] == 1) {
        // The count is of repeats after the first play; 0 repeats for ever.
        const int repeats = block[2] | block[3] << 8;
        loop_ = repeats == 0 ? 0 : repeats + 1;
        looping = 0;
      }
    }
    return 1;
  }

  Source source_;
  GifFileType* gif_ = nullptr;
  int error_ = 0;
  FrameControl pending_;
  int loop_ = 1;
  uint32_t images_ = 0;
};

struct Rect {
  uint32_t left, top, right, bottom;  // right and bottom exclusive
};

// The image's rectangle clipped to the screen (empty when outside it).
Rect ClippedRect(const GifImageDesc& image, const GifScreen& screen) {
  const uint32_t left = std::min<uint32_t>(image.Left, screen.width);
  const uint32_t top = std::min<uint32_t>(image.Top, screen.height);
  return {left, top,
          std::min<uint32_t>(static_cast<uint32_t>(image.Left) + image.Width, screen.width),
          std::min<uint32_t>(static_cast<uint32_t>(image.Top) + image.Height, screen.height)};
}

// The row of the image that its n-th stored line fills: interlaced images
// store every 8th row from 0, every 8th from 4, every 4th from 2, then every
// 2nd from 1.
uint32_t StoredLineRow(uint32_t line, uint32_t height, int interlaced) {
  if (!interlaced) return line;
  const uint32_t firstRow[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; pass++) {
    const uint32_t rows =
        height > firstRow[pass] ? (height - firstRow[pass] + step[pass] - 1) / step[pass] : 0;
    if (line < rows) return firstRow[pass] + line * step[pass];
    line -= rows;
  }
  return height;
}

// One frame of the screen in the buffers: colour bytes and alpha apart.
struct Planes {
  uint8_t* rgb;
  uint8_t* alpha;
};

// Decodes the image's lines and draws those on the screen over the frame,
// leaving its transparent index undrawn; an index past the colour table is
// drawn black, as browsers pad the table.
int DrawImage(GifRecords* records, const GifScreen& screen, const FrameControl& control,
              Planes frame) {
  GifFileType* gif = records->gif();
  const GifImageDesc& image = gif->Image;
  const ColorMapObject* colours = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
  const Rect rect = ClippedRect(image, screen);
  const uint32_t width = image.Width, height = image.Height;
  // Only lines up to the last that reaches the screen are decoded.
  uint32_t linesNeeded = 0;
  for (uint32_t line = 0; line < height && rect.bottom > rect.top && rect.right > rect.left;
       line++) {
    const uint32_t row = image.Top + StoredLineRow(line, height, image.Interlace);
    if (row < rect.bottom) linesNeeded = line + 1;
  }
  std::vector<GifPixelType> pixels(width);
  for (uint32_t line = 0; line < linesNeeded; line++) {
    if (DGifGetLine(gif, pixels.data(), static_cast<int>(width)) == GIF_ERROR) {
      return records->Failed(), 0;
    }
    const uint32_t row = image.Top + StoredLineRow(line, height, image.Interlace);
    if (row >= rect.bottom) continue;
    const size_t first = static_cast<size_t>(row) * screen.width + rect.left;
    uint8_t* rgb = frame.rgb + first * 3;
    uint8_t* alpha = frame.alpha + first;
    for (uint32_t x = rect.left; x < rect.right; x++, rgb += 3, alpha++) {
      const int index = pixels[x - image.Left];
      if (index == control.transparentIndex) continue;
      if (colours != nullptr && index < colours->ColorCount) {
        rgb[0] = colours->Colors[index].Red;
        rgb[1] = colours->Colors[index].Green;
        rgb[2] = colours->Colors[index].Blue;
      } else {
        rgb[0] = rgb[1] = rgb[2] = 0;
      }
      *alpha = 255;
    }
  }
  // A last line decoded ends the image in giflib; otherwise the rest is
  // passed over undecoded.
  if (linesNeeded == height && height > 0 && width > 0) return 1;
  return records->SkipPixels();
}

void ClearRect(const Rect& rect, const GifScreen& screen, Planes frame) {
  for (uint32_t y = rect.top; y < rect.bottom; y++) {
    const size_t first = static_cast<size_t>(y) * screen.width + rect.left;
    memset(frame.rgb + first * 3, 0, static_cast<size_t>(rect.right - rect.left) * 3);
    memset(frame.alpha + first, 0, rect.right - rect.left);
  }
}

void CopyPlanes(Planes to, const uint8_t* rgb, const uint8_t* alpha, size_t pixels) {
  memcpy(to.rgb, rgb, pixels * 3);
  memcpy(to.alpha, alpha, pixels);
}

}  // namespace

int ScanGif(const uint8_t* bytes, size_t size, GifScreen* screen, std::string* reason) {
  GifRecords records(bytes, size);
  if (records.gif() == nullptr) return *reason = records.Reason(), 0;
  uint32_t width = records.gif()->SWidth, height = records.gif()->SHeight;
  FrameControl control;
  std::vector<int> delays;
  int firstCovers = 0;
  int next;
  while ((next = records.NextImage(&control)) == 1) {
    delays.push_back(control.delay);
    const GifImageDesc& image = records.gif()->Image;
    if (records.images() == 1 && (width == 0 || height == 0)) {
      width = static_cast<uint32_t>(image.Left) + image.Width;
      height = static_cast<uint32_t>(image.Top) + image.Height;
    }
    if (records.images() == 1) {
      firstCovers = image.Left == 0 && image.Top == 0 &&
                    static_cast<uint32_t>(image.Width) >= width &&
                    static_cast<uint32_t>(image.Height) >= height;
    }
    if (!records.SkipPixels()) return *reason = records.Reason(), 0;
  }
  if (next < 0) return *reason = records.Reason(), 0;
  if (records.images() == 0) return *reason = "the GIF holds no image", 0;
  if (width == 0 || height == 0) return *reason = "the GIF's screen is empty", 0;
  // The loop extension may come after the last image: all are read now.
  *screen =
      GifScreen{width, height, records.images(), std::move(delays), records.loop(), firstCovers};
  return 1;
}

struct GifComposer::State {
  GifRecords records;
  GifScreen screen;
  std::vector<uint8_t> rgb, alpha;
  // The screen before a frame to be restored: its colour bytes, then alpha.
  std::vector<uint8_t> before;
  FrameControl control, last;
  Rect lastRect = {0, 0, 0, 0};
  uint32_t composed = 0;
  State(const uint8_t* bytes, size_t size, const GifScreen& screen)
      : records(bytes, size), screen(screen) {}
};

GifComposer::GifComposer(const uint8_t* bytes, size_t size, const GifScreen& screen)
    : state_(new State(bytes, size, screen)) {}

GifComposer::~GifComposer() = default;

const uint8_t* GifComposer::rgb() const { return state_->rgb.data(); }
const uint8_t* GifComposer::alpha() const { return state_->alpha.data(); }

int GifComposer::Next(std::string* reason) {
  State& state = *state_;
  GifRecords& records = state.records;
  if (records.gif() == nullptr) return *reason = records.Reason(), 0;
  const int next = records.NextImage(&state.control);
  if (next < 0) return *reason = records.Reason(), 0;
  if (next == 0 || state.composed == state.screen.frames) {
    return *reason = "the GIF changed while it was read", 0;
  }
  const size_t screenPixels = static_cast<size_t>(state.screen.width) * state.screen.height;
  if (state.composed == 0) {
    // The screen starts transparent.
    state.rgb.assign(screenPixels * 3, 0);
    state.alpha.assign(screenPixels, 0);
  }
  const Planes now = {state.rgb.data(), state.alpha.data()};
  if (state.composed > 0 && state.last.disposal == 3) {
    CopyPlanes(now, state.before.data(), state.before.data() + screenPixels * 3, screenPixels);
  } else if (state.composed > 0 && state.last.disposal == 2) {
    ClearRect(state.lastRect, state.screen, now);
  }
  if (state.control.disposal == 3) {
    state.before.assign(state.rgb.begin(), state.rgb.end());
    state.before.insert(state.before.end(), state.alpha.begin(), state.alpha.end());
  }
  if (!DrawImage(&records, state.screen, state.control, now)) {
    return *reason = records.Reason(), 0;
  }
  state.last = state.control;
  state.lastRect = ClippedRect(records.gif()->Image, state.screen);
  state.composed++;
  return 1;
}

int GifShowsThrough(const uint8_t* bytes, size_t size, const GifScreen& screen,
                    std::string* reason) {
  // The screen starts transparent: what the first image leaves uncovered
  // shows through, and a vast screen need not be composed to know it.
  if (!screen.firstCovers) return 1;
  GifComposer composer(bytes, size, screen);
  const size_t pixels = static_cast<size_t>(screen.width) * screen.height;
  for (uint32_t frame = 0; frame < screen.frames; frame++) {
    if (!composer.Next(reason)) return -1;
    if (memchr(composer.alpha(), 0, pixels) != nullptr) return 1;
  }
  return 0;
}
