// Runs single passes of the engine on small pictures in stand-in host
// buffers, so each pass can be checked against its own worked values. The
// engine runs its passes as row stages; the Run...Pass helpers below drive one
// pass's stages over whole planes kept in the buffers (tones in byte 0 of the
// destination, mask and edge map in byte 0 of maskBuffer, the diagonal
// strokes in byte 0 of strokeBuffer, the edge strokes in byte 0 of the
// destination), so that a test sets a pass's input and reads its output.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine_internal.h"
#include "standin_controls.h"

namespace engine_internal {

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

// Byte 0 of row y of a buffer, and back (bytes 1 and 2 kept).
inline std::vector<uint8_t> PlaneRow(BufferHandle buffer, int32_t width, int32_t y) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * 3), row(static_cast<size_t>(width));
  z32tReadRow(buffer, y, pixels.data());
  for (int32_t x = 0; x < width; ++x) row[x] = pixels[3 * x];
  return row;
}

inline void SetPlaneRow(BufferHandle buffer, int32_t width, int32_t y, const uint8_t* row,
                        int32_t byte = 0) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * 3);
  z32tReadRow(buffer, y, pixels.data());
  for (int32_t x = 0; x < width; ++x) pixels[3 * x + byte] = row[x];
  z32tWriteRow(buffer, y, pixels.data());
}

inline bool RunTonePass(const CharcoalRun* run) {
  std::vector<uint8_t> tones(static_cast<size_t>(run->width));
  for (int32_t y = 0; y < run->height; ++y) ProduceToneRow(run, y, tones.data());
  return true;
}

inline bool RunThresholdPass(const CharcoalRun* run) {
  std::vector<uint8_t> mask(static_cast<size_t>(run->width));
  for (int32_t y = 0; y < run->height; ++y) {
    ProduceMaskRow(run->width, run->values.toneThreshold,
                   PlaneRow(run->destination, run->width, y).data(), mask.data());
    SetPlaneRow(run->maskBuffer, run->width, y, mask.data());
  }
  return true;
}

inline bool RunEdgeMapPass(const CharcoalRun* run) {
  std::vector<uint8_t> edges(static_cast<size_t>(run->width));
  for (int32_t y = 0; y < run->height; ++y) {
    const int32_t up = y == 0 ? 0 : y - 1, down = y == run->height - 1 ? y : y + 1;
    ProduceEdgeRow(run->width, PlaneRow(run->destination, run->width, up).data(),
                   PlaneRow(run->destination, run->width, y).data(),
                   PlaneRow(run->destination, run->width, down).data(), edges.data());
    SetPlaneRow(run->maskBuffer, run->width, y, edges.data());
  }
  return true;
}

// The smear over the whole of byte 0 of `from`, into byte 0 of `to`, fed
// through each pass's own entry (the edge strokes binarise on the way in).
inline void SmearPlane(const CharcoalRun* run, DiagonalDirection direction, BufferHandle from,
                       BufferHandle to) {
  const int32_t width = run->width, height = run->height;
  std::vector<uint16_t> sums(static_cast<size_t>(SmearRingRows(run->values.halfWindow)) * width);
  std::vector<uint8_t> out(static_cast<size_t>(width));
  DiagonalStrokeRows diagonalStrokes = {};
  diagonalStrokes.strokes = out.data();
  EdgeStrokeRows edgeStrokes = {};
  const bool edges = direction == kMainDiagonal;
  DiagonalSmear* smear = edges ? &edgeStrokes.smear : &diagonalStrokes.smear;
  SetUpSmear(direction, width, height, run->values.strokeWindow, sums.data(), smear);
  int32_t next = 0;
  for (int32_t y = 0; y < height; ++y) {
    std::vector<uint8_t> values = PlaneRow(from, width, y);
    if (edges) {
      FeedEdgeStrokes(&edgeStrokes, y, values.data());
    } else {
      FeedDiagonalStrokes(&diagonalStrokes, y, values.data());
    }
    const int32_t ready = y == height - 1 ? height : y + 1 - 2 * run->values.halfWindow;
    for (; next < ready; ++next) {
      if (edges) {
        SmearRow(smear, next, out.data());
      } else {
        ProduceDiagonalStrokeRow(&diagonalStrokes, next);
      }
      SetPlaneRow(to, width, next, out.data());
    }
  }
}

inline bool RunDiagonalStrokePass(const CharcoalRun* run) {
  SmearPlane(run, kAntiDiagonal, run->maskBuffer, run->strokeBuffer);
  return true;
}

inline bool RunEdgeStrokePass(const CharcoalRun* run) {
  SmearPlane(run, kMainDiagonal, run->maskBuffer, run->destination);
  return true;
}

// The colour stage finds the greys of the diagonal strokes (byte 0 of
// strokeBuffer) and the edge strokes (byte 0 of the destination) in
// maskBuffer, as the tone stage leaves them.
inline bool RunColourPass(const CharcoalRun* run, ColourRows* rows) {
  for (int32_t y = 0; y < run->height; ++y) {
    ProduceStrokeGreys(run, rows, y, PlaneRow(run->strokeBuffer, run->width, y).data(),
                       PlaneRow(run->destination, run->width, y).data());
  }
  for (int32_t y = 0; y < run->height; ++y) ProduceColourRow(run, rows, y);
  return true;
}

inline bool RunLevelBlendPass(const CharcoalRun* run) {
  for (int32_t y = 0; y < run->height; ++y) ProduceBlendRow(run, y);
  return true;
}

// A run record over four locked stand-in buffers of one geometry, with the
// settings' derived values, and the engine's rows laid out for it.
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
    run_.values = DeriveValues(&params);
    scratch_.assign(static_cast<size_t>(ScratchBytes(width, run_.values.halfWindow)), 0);
    rows_ = StageRows{};
    LayOutScratch(&run_, scratch_.data(), &rows_);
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
  StageRows rows_ = {};
  std::vector<uint8_t> rowBuffer_;
  std::vector<uint8_t> scratch_;  // the engine's own rows
};

}  // namespace engine_internal
