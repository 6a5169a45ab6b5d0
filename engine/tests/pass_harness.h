// Runs single passes of the engine on small pictures in stand-in host
// buffers, so each pass can be checked against its own worked values.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../../standin/standin_controls.h"
#include "../engine_internal.h"

struct Pixel {
  uint8_t b0, b1, b2;
  bool operator==(const Pixel& other) const {
    return b0 == other.b0 && b1 == other.b1 && b2 == other.b2;
  }
};

inline void PrintTo(const Pixel& p, std::ostream* os) {
  *os << "(" << int(p.b0) << ", " << int(p.b1) << ", " << int(p.b2) << ")";
}

// Rows of pixels, row-major: at(x, y) = pixels[y * width + x].
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Pixel> pixels;
  Pixel& at(int32_t x, int32_t y) { return pixels[y * width + x]; }
};

inline Picture MakePicture(int32_t width, int32_t height, Pixel fill = {0, 0, 0}) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * height, fill);
  return picture;
}

inline void WritePicture(BufferHandle buffer, const Picture& picture) {
  for (int32_t y = 0; y < picture.height; ++y) {
    z32tWriteRow(buffer, y, &picture.pixels[static_cast<size_t>(y) * picture.width].b0);
  }
}

inline Picture ReadPicture(BufferHandle buffer, int32_t width, int32_t height) {
  Picture picture = MakePicture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    z32tReadRow(buffer, y, &picture.pixels[static_cast<size_t>(y) * width].b0);
  }
  return picture;
}

// A run record over four locked stand-in buffers of one geometry, with the
// settings' derived values and no progress callback.
class PassHarness : public ::testing::Test {
 protected:
  void SetUpRun(int32_t width, int32_t height, CharcoalParams params = {5, 5, 50}) {
    run_ = CharcoalRun{};
    run_.width = width;
    run_.height = height;
    run_.rowSize = 3 * width;
    run_.source = z32tNewImage(width, height);
    run_.destination = z32tNewImage(width, height);
    run_.strokeBuffer = z32tNewImage(width, height);
    run_.maskBuffer = z32tNewImage(width, height);
    rowBuffer_.assign(static_cast<size_t>(run_.rowSize), 0);
    run_.rowBuffer = rowBuffer_.data();
    DeriveValues(&params, &run_);
    run_.record = &record_;
    run_.progressEnd = 100;
    int32_t word = 0;
    for (BufferHandle buffer : Buffers()) buf32Lock(buffer, kLockWork, &word);
  }

  // Gives the run's buffers back; a test may start another run after it.
  void ReleaseRun() {
    for (BufferHandle buffer : Buffers()) {
      if (buffer == 0) continue;
      buf32Unlock(buffer);
      buf32Free(buffer);
    }
    run_ = CharcoalRun{};
  }

  void TearDown() override {
    ReleaseRun();
    EXPECT_EQ(z32tViolations(), 0) << "the pass broke the buffer contract";
    EXPECT_EQ(z32tLiveBuffers(), 0);
  }

  // Byte 0 of every pixel of a buffer, row-major.
  std::vector<int> Plane(BufferHandle buffer) const {
    Picture picture = ReadPicture(buffer, run_.width, run_.height);
    std::vector<int> plane;
    for (const Pixel& p : picture.pixels) plane.push_back(p.b0);
    return plane;
  }

  void SetPlane(BufferHandle buffer, const std::vector<int>& plane) const {
    Picture picture = MakePicture(run_.width, run_.height);
    for (size_t i = 0; i < plane.size(); ++i) picture.pixels[i].b0 = static_cast<uint8_t>(plane[i]);
    WritePicture(buffer, picture);
  }

  std::vector<BufferHandle> Buffers() const {
    return {run_.source, run_.destination, run_.strokeBuffer, run_.maskBuffer};
  }

  CharcoalRun run_ = {};
  HostCallbackRecord record_ = {0, nullptr, 0, 0, 100};
  std::vector<uint8_t> rowBuffer_;
};
