// How pictures are cut for the hosts: small ones whole; a large frame in
// bands that the host takes, each within the drawing budget's size, as
// many as keep every host busy to the end; an animation in groups that
// cover every frame once.
#include <gtest/gtest.h>

#include "band_cut.h"
#include "frame_exchange.h"
#include "piece_shape.h"

namespace {

TEST(PieceShape, SmallPicturesAndAskedOnesGoWhole) {
  EXPECT_TRUE(ShapePieces(64, 48, 1, 0, 5, 15).whole);
  EXPECT_TRUE(ShapePieces(640, 360, 3, 0, 5, 15).whole);    // 0.7 MP in all
  EXPECT_TRUE(ShapePieces(4000, 3000, 1, 1, 5, 15).whole);  // --whole
  EXPECT_FALSE(ShapePieces(4000, 3000, 1, 0, 5, 15).whole);
  // Bands of a few rows when asked, whatever the size; none taller than the frame.
  EXPECT_EQ(ShapePieces(7, 5, 1, 0, 5, 15, 2).keptRows, 2u);
  EXPECT_TRUE(ShapePieces(7, 5, 1, 0, 5, 15, 5).whole);
}

struct Case {
  uint32_t width, height, frames;
  int32_t stroke;
  size_t hosts;
};

TEST(PieceShape, BandsFitTheHostAndKeepEveryHostBusy) {
  const Case cases[] = {{4000, 3000, 1, 5, 15},    {4000, 3000, 1, 10, 7},
                        {12000, 8300, 1, 1, 7},    {32000, 32000, 1, 10, 3},
                        {65535, 20000, 1, 10, 15}, {1000, 65535, 1, 5, 15},
                        {1920, 1080, 2, 5, 15},    {8000, 6000, 40, 5, 15}};
  for (const Case& c : cases) {
    const PieceShape shape = ShapePieces(c.width, c.height, c.frames, 0, c.stroke, c.hosts);
    ASSERT_FALSE(shape.whole) << c.width << " x " << c.height;
    ASSERT_GT(shape.keptRows, 0u) << c.width << " x " << c.height;
    EXPECT_EQ(shape.margin, BandMargin(c.stroke));
    // The margin is a small part of a band, and a band is what a host takes.
    EXPECT_GE(shape.keptRows, std::min(c.height, 4 * shape.margin) - 1) << c.width;
    uint64_t pixels = 0;
    const uint64_t pieces = CountPieces(shape, c.width, c.height, c.frames, &pixels);
    EXPECT_TRUE(FitsHost(c.width, pixels / c.width, 1)) << c.width << " x " << c.height;
    EXPECT_LE(pixels,
              uint64_t{c.width} * (std::max<uint64_t>(4 * shape.margin, (1 << 19) / c.width) + 1 +
                                   2 * shape.margin));
    // A frame alone: whole rounds over the hosts, where they are few.
    if (c.frames == 1 && pieces < 8 * c.hosts) {
      EXPECT_EQ(pieces % c.hosts, 0u) << c.width << " x " << c.height;
    }
    EXPECT_EQ(pieces, uint64_t{c.frames} * ((c.height + shape.keptRows - 1) / shape.keptRows));
  }
}

TEST(PieceShape, AnAnimationGoesInGroupsOfFrames) {
  const Case cases[] = {{640, 360, 300, 5, 15}, {320, 240, 5001, 5, 15}, {1000, 1000, 20, 5, 4}};
  for (const Case& c : cases) {
    const PieceShape shape = ShapePieces(c.width, c.height, c.frames, 0, c.stroke, c.hosts);
    ASSERT_FALSE(shape.whole);
    EXPECT_EQ(shape.keptRows, 0u);
    EXPECT_GE(shape.framesEach, 1u);
    uint64_t pixels = 0;
    const uint64_t pieces = CountPieces(shape, c.width, c.height, c.frames, &pixels);
    EXPECT_GE(pieces * shape.framesEach, c.frames);
    EXPECT_LT((pieces - 1) * shape.framesEach, c.frames);
    EXPECT_GE(pieces, std::min<uint64_t>(c.hosts, c.frames)) << "every host gets a group";
    EXPECT_LE(pixels, uint64_t{1} << 20 | uint64_t{c.width} * c.height);
  }
}

}  // namespace
