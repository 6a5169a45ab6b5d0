// A GIF's frames as web browsers show them. giflib decodes each image of the
// file; here they are drawn in file order onto the logical screen by the
// GIF89a rules: each image clipped to the screen, its transparent index left
// undrawn, then disposed of as its graphic control says (left in place,
// cleared to transparent, or the screen put back as it was before it). The
// screen starts transparent. Every image is a frame, however many there are.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct GifScreen {
  uint32_t width = 0, height = 0;  // the logical screen: every frame's size
  uint32_t frames = 0;
};

// The screen and the number of frames, from the records alone (no pixel is
// decoded). A screen with a side of 0 takes the first image's extent. 0 with
// the reason when the bytes are not a GIF with at least one image.
int ScanGif(const uint8_t* bytes, size_t size, GifScreen* screen, std::string* reason);

struct GifFrames {
  uint8_t* rgb = nullptr;    // given: frames x height x width x 3
  uint8_t* alpha = nullptr;  // given: frames x height x width (0 or 255)
  std::vector<int> delays;   // milliseconds a frame
  int loop = 1;              // times played: 0 for ever; 1 without a loop extension
  int transparent = 0;       // some pixel of some frame is transparent
};

// Every frame composed into the buffers given, for the screen ScanGif found
// in the same bytes. 0 with the reason when the file is damaged.
int ComposeGif(const uint8_t* bytes, size_t size, const GifScreen& screen, GifFrames* frames,
               std::string* reason);
