// Pictures between the plug-in and the charcoal command as binary PPM (P6,
// 8 bits): the layer's rows go out under a header written here, the drawing
// comes back under one that libvips wrote (which may carry comments) and is
// read a piece at a time as it arrives, whole rows handed on in order.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// Rows [y, y + count) of a picture, 3 bytes a pixel, rows back to back.
using TakeRows = std::function<void(int32_t y, int32_t count, const uint8_t* rgb)>;

// The header of a width x height picture of RGB bytes.
std::string PpmHeader(int32_t width, int32_t height);

// Reads a PPM that must be width x height, from pieces of any size.
class PpmRowReader {
 public:
  PpmRowReader(int32_t width, int32_t height, TakeRows take);
  // Takes the next bytes. 0 once they are not such a picture (error() says why).
  int Feed(const uint8_t* bytes, size_t size);
  // Every row came, and nothing after them.
  int Complete() const { return error_.empty() && headerDone_ && rowsDone_ == height_; }
  // Why the bytes are not the picture; "" while they may still be.
  const std::string& error() const { return error_; }

 private:
  int FeedHeader(const uint8_t* bytes, size_t size, size_t* used);
  void TakeWholeRows(const uint8_t* bytes, size_t size);

  int32_t width_, height_;
  TakeRows take_;
  int headerDone_ = 0;
  std::string header_;            // the header's bytes so far
  std::vector<uint8_t> partial_;  // the start of a row that a piece's end cut
  int32_t rowsDone_ = 0;
  std::string error_;
};
