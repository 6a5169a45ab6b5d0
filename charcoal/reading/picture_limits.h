// What a picture may ask of the reader, whatever the host takes: its work
// is bounded by what its file can hold and what an output can be, and a
// few bytes cannot ask for hours or gigabytes (a 154-byte GIF declared five
// frames of 196 million pixels). Each limit is met in one line before any
// pixel is decoded.
#pragma once

#include <stdint.h>

#include <string>

// Pixels over all frames (a GIF's frames count at its screen's size, as
// they are composed), in all and for each byte of the file; and the bytes
// of standard input, which is read whole.
constexpr uint64_t kMaxPicturePixels = 20000000000;
constexpr uint64_t kMaxPixelsPerByte = 1000000;
constexpr uint64_t kMaxInputBytes = 4000000000;

// What one frame may be: as wide as the host takes (a band of it is full
// width) and as tall as libvips' images are; a frame larger than the host
// takes whole is drawn in bands, and the host's own limits are then a
// band's. Runs that hold a frame whole (--whole, --dialog, ...) are held to
// the host's limits when they start.
constexpr uint64_t kMaxFrameRows = 10000000;
int FitsDrawing(uint64_t width, uint64_t height, uint64_t frames);
extern const char kDrawingLimitsText[];

// 1 when pixels over all frames of what ("14000 x 14000 in 5 frames") may
// come from a file of fileBytes; 0 with the reason in the user's terms.
int CheckPictureLimits(const std::string& what, uint64_t pixels, uint64_t fileBytes,
                       std::string* reason);

// What of standard input is read at most: kMaxInputBytes, or the memory
// that is free (RAM and swap) when less.
uint64_t StandardInputLimit(void);
// Why standard input beyond limit is not read, in one line.
std::string StandardInputRefusal(uint64_t limit);

// The limits in words, for --help.
extern const char kPictureLimitsHelp[];
