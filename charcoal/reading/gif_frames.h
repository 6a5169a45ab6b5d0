// A GIF's frames as web browsers show them. giflib decodes each image of the
// file; here they are drawn in file order onto the logical screen by the
// GIF89a rules: each image clipped to the screen, its transparent index left
// undrawn, then disposed of as its graphic control says (left in place,
// cleared to transparent, or the screen put back as it was before it). The
// screen starts transparent. Every image is a frame, however many there are.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

struct GifScreen {
  uint32_t width = 0, height = 0;  // the logical screen: every frame's size
  uint32_t frames = 0;
  std::vector<int> delays;  // milliseconds a frame
  int loop = 1;             // times played: 0 for ever; 1 without a loop extension
  int firstCovers = 0;      // the first image covers the whole screen
};

// The screen, the number of frames and their timing, from the records alone
// (no pixel is decoded). A screen with a side of 0 takes the first image's extent. 0 with
// the reason when the bytes are not a GIF with at least one image.
int ScanGif(const uint8_t* bytes, size_t size, GifScreen* screen, std::string* reason);

// The frames one at a time, on one screen: each drawn over the one before
// as that one's disposal leaves it, so that a long animation or a vast
// screen is never held whole.
class GifComposer {
 public:
  // For the screen ScanGif found in the same bytes, which outlive it.
  GifComposer(const uint8_t* bytes, size_t size, const GifScreen& screen);
  ~GifComposer();
  GifComposer(const GifComposer&) = delete;
  GifComposer& operator=(const GifComposer&) = delete;

  // The next frame on the screen: 1, or 0 with the reason when the file is
  // damaged.
  int Next(std::string* reason);
  const uint8_t* rgb() const;    // the screen: height x width x 3
  const uint8_t* alpha() const;  // height x width, 0 or 255

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether some pixel of some frame shows through, found by composing the
// frames up to the first where one does: 1 or 0, or -1 with the reason when
// the file is damaged on the way.
int GifShowsThrough(const uint8_t* bytes, size_t size, const GifScreen& screen,
                    std::string* reason);
