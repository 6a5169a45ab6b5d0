/*
 * Judges a picture by arithmetic on its declared sizes and words the refusals. FitsDrawing bounds
 * a frame's sides and the frame count, leaving the message to its caller; CheckPictureLimits
 * bounds the pixels over all frames and writes its own reason. StandardInputLimit gives the cap
 * that StandardInputRefusal later explains from its value alone.
 */
#include "picture_limits.h"

#include <stdio.h>

#include <algorithm>

#include "frame_exchange.h"
#include "free_memory.h"

static_assert(kMaxPicturePixels == 20000000000 && kMaxPixelsPerByte == 1000000 &&
                  kMaxInputBytes == 4000000000 && kMaxFrameRows == 10000000 &&
                  kMaxPictureSide == 65535 && kMaxHostFrames == 100000,
              "the limits' words below say these numbers");
const char kPictureLimitsHelp[] =
    "A frame may be 65535 pixels wide and 10 million rows tall (one larger than the\n"
    "host takes whole is drawn in bands); a picture may have 100000 frames, 20000\n"
    "million pixels in all (a GIF's frames at its screen's size) and a million for\n"
    "each byte of its file; standard input is read up to 4 GB, or the free memory\n"
    "(RAM and swap) when less.\n";
const char kDrawingLimitsText[] = "at most 65535 pixels wide, 10000000 rows and 100000 frames";

// Zero in any argument fails. Values that pass multiply to at most about 6.6e16, so a caller that
// checks here first can form the pixel total in 64 bits.
int FitsDrawing(uint64_t width, uint64_t height, uint64_t frames) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxFrameRows &&
         frames >= 1 && frames <= kMaxHostFrames;
}

namespace {

std::string Millions(uint64_t pixels) { return std::to_string(pixels / 1000000) + " million"; }

std::string Gigabytes(uint64_t bytes) {
  char text[32];
  snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

}  // namespace

int CheckPictureLimits(const std::string& what, uint64_t pixels, uint64_t fileBytes,
                       std::string* reason) {
  if (pixels > kMaxPicturePixels) {
    *reason = "too large (" + what + ", " + Millions(pixels) + " pixels in all; at most " +
              Millions(kMaxPicturePixels) + ")";
    return 0;
  }
  // The division guards the product against wrapping; a file that large could not fail anyway, as
  // pixels is at most 20000 million by now. A 154-byte file may hold 154 million pixels.
  if (fileBytes < UINT64_MAX / kMaxPixelsPerByte && pixels > fileBytes * kMaxPixelsPerByte) {
    *reason = "more than its " + std::to_string(fileBytes) + " bytes can hold (" + what + ", " +
              Millions(pixels) + " pixels; at most a million for each byte of the file)";
    return 0;
  }
  return 1;
}

uint64_t StandardInputLimit(void) {
  const uint64_t free = AvailableMemory(1);
  // Zero free memory counts as unknown and gives the full cap, not a limit that refuses all input.
  return free > 0 ? std::min(free, kMaxInputBytes) : kMaxInputBytes;
}

std::string StandardInputRefusal(uint64_t limit) {
  return "it is larger than " +
         (limit < kMaxInputBytes ? "the " + Gigabytes(limit) + " of memory that is free"
                                 : Gigabytes(limit) + ", the most read of standard input") +
         ": give the picture as a file";
}
