// Worked values and edge cases of each pass, run on stand-in buffers.
#include <algorithm>

#include "pass_harness.h"

namespace engine_internal {

namespace {

using TonePass = PassHarness;

TEST_F(TonePass, StretchesTheAverageAndClearsBytesOneAndTwo) {
  struct Case {
    Pixel source;
    int tone;
  };
  const Case cases[] = {
      {{0, 0, 0}, 15},        {{50, 50, 50}, 15},     {{51, 51, 51}, 16},
      {{52, 52, 52}, 18},     {{60, 60, 60}, 31},     {{81, 81, 81}, 66},
      {{100, 100, 100}, 97},  {{128, 128, 128}, 143}, {{150, 150, 150}, 179},
      {{180, 180, 180}, 228}, {{190, 190, 190}, 245}, {{195, 195, 195}, 253},
      {{196, 196, 196}, 255}, {{255, 255, 255}, 255}, {{1, 1, 0}, 15},
      {{255, 255, 254}, 255}, {{90, 0, 210}, 97},  // average 100
  };
  const int32_t count = static_cast<int32_t>(std::size(cases));
  SetUpRun(count, 1);
  Picture source = MakePicture(count, 1);
  for (int32_t x = 0; x < count; ++x) source.at(x, 0) = cases[x].source;
  WritePicture(run_.source, source);

  ASSERT_TRUE(RunTonePass(&run_));

  Picture out = ReadPicture(run_.destination, count, 1);
  for (int32_t x = 0; x < count; ++x) {
    EXPECT_EQ(out.at(x, 0), (Pixel{static_cast<uint8_t>(cases[x].tone), 0, 0}))
        << "source " << int(cases[x].source.b0) << "," << int(cases[x].source.b1) << ","
        << int(cases[x].source.b2);
  }
}

using ThresholdPass = PassHarness;

// For each balance, the lowest grey average that comes out white in the mask.
TEST_F(ThresholdPass, CutsAtTheBalanceTable) {
  const int lowestWhite[11] = {54, 67, 80, 92, 105, 118, 131, 143, 156, 169, 182};
  for (int balance = 0; balance <= 10; ++balance) {
    SetUpRun(256, 1, {balance, 5, 50});
    Picture source = MakePicture(256, 1);
    for (int32_t x = 0; x < 256; ++x) {
      const uint8_t grey = static_cast<uint8_t>(x);
      source.at(x, 0) = {grey, grey, grey};
    }
    WritePicture(run_.source, source);
    ASSERT_TRUE(RunTonePass(&run_));
    ASSERT_TRUE(RunThresholdPass(&run_));
    std::vector<int> mask = Plane(run_.maskBuffer);
    for (int average = 0; average < 256; ++average) {
      ASSERT_EQ(mask[average], average >= lowestWhite[balance] ? 255 : 0)
          << "balance " << balance << " average " << average;
    }
    ReleaseRun();
  }
}

// The moving average in closed form: the plain mean when the diagonal has at
// most K cells, else the K cells from s = min(max(j - H, 0), L - K).
std::vector<int> ClosedFormAverage(const std::vector<int>& cells, int window) {
  const int length = static_cast<int>(cells.size());
  const int half = window / 2;
  std::vector<int> out(cells.size());
  for (int j = 0; j < length; ++j) {
    int first = 0, count = length;
    if (length > window) {
      first = std::min(std::max(j - half, 0), length - window);
      count = window;
    }
    int sum = 0;
    for (int i = first; i < first + count; ++i) sum += cells[i];
    out[j] = sum / count;
  }
  return out;
}

// Cells of the diagonal through (x0, y0), x growing, y moving by direction.
std::vector<int> Diagonal(const std::vector<int>& plane, int width, int height, int x0, int y0,
                          int direction) {
  std::vector<int> cells;
  for (int x = x0, y = y0; x < width && y >= 0 && y < height; ++x, y += direction) {
    cells.push_back(plane[y * width + x]);
  }
  return cells;
}

using DiagonalStrokePass = PassHarness;

TEST_F(DiagonalStrokePass, WorkedDiagonals) {
  struct Case {
    int strokeLength;
    std::vector<int> cells;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {2, {255, 0, 0, 0, 255}, {85, 85, 0, 85, 85}},
      {1, {255, 0, 255, 0, 0}, {255, 0, 255, 0, 0}},
      {3, {255, 0, 0, 255, 0}, {102, 102, 102, 102, 102}},  // no longer than K: the mean
  };
  for (const Case& c : cases) {
    // The anti-diagonal x + y = 4 of a 5 x 5 picture, cells by increasing x.
    SetUpRun(5, 5, {5, c.strokeLength, 50});
    std::vector<int> mask(25, 0);
    for (int i = 0; i < 5; ++i) mask[(4 - i) * 5 + i] = c.cells[i];
    SetPlane(run_.maskBuffer, mask);
    ASSERT_TRUE(RunDiagonalStrokePass(&run_));
    EXPECT_EQ(Diagonal(Plane(run_.strokeBuffer), 5, 5, 0, 4, -1), c.expected)
        << "stroke length " << c.strokeLength;
    ReleaseRun();
  }
}

using EdgeStrokePass = PassHarness;

TEST_F(EdgeStrokePass, WorkedDiagonalAndTheCutAt230) {
  // The main diagonal of a 7 x 7 edge map; 230 counts as dark, 231 as light.
  SetUpRun(7, 7, {5, 3, 50});
  const std::vector<int> edges = {231, 230, 0, 255, 240, 12, 250};
  std::vector<int> map(49, 255);
  for (int i = 0; i < 7; ++i) map[i * 7 + i] = edges[i];
  SetPlane(run_.maskBuffer, map);
  ASSERT_TRUE(RunEdgeStrokePass(&run_));
  EXPECT_EQ(Diagonal(Plane(run_.destination), 7, 7, 0, 0, 1),
            (std::vector<int>{153, 153, 153, 102, 153, 153, 153}));
}

// Both stroke passes against the closed form, over awkward sizes, every
// stroke length and a mask with runs of both values.
TEST_F(DiagonalStrokePass, MatchesTheClosedFormOnEveryDiagonal) {
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 7}, {7, 3}, {12, 5}, {23, 40}};
  for (const auto& size : sizes) {
    const int width = size[0], height = size[1];
    for (int strokeLength = kStrokeLengthRange.minimum; strokeLength <= kStrokeLengthRange.maximum;
         ++strokeLength) {
      SetUpRun(width, height, {5, strokeLength, 50});
      std::vector<int> mask(static_cast<size_t>(width) * height);
      for (size_t i = 0; i < mask.size(); ++i) mask[i] = ((i * 7919) % 11) < 5 ? 255 : 0;
      SetPlane(run_.maskBuffer, mask);
      ASSERT_TRUE(RunDiagonalStrokePass(&run_));
      // The edge strokes binarise at 230 first; a 0/255 map stays as it is.
      ASSERT_TRUE(RunEdgeStrokePass(&run_));
      const std::vector<int> strokes = Plane(run_.strokeBuffer);
      const std::vector<int> edges = Plane(run_.destination);
      const int window = 2 * strokeLength - 1;
      for (int t = 0; t < width + height - 1; ++t) {
        const int x0 = std::max(0, t - (height - 1));
        EXPECT_EQ(Diagonal(strokes, width, height, x0, t - x0, -1),
                  ClosedFormAverage(Diagonal(mask, width, height, x0, t - x0, -1), window))
            << width << "x" << height << " K=" << window << " x+y=" << t;
        const int mx = std::max(0, t - (height - 1)), my = std::max(0, (height - 1) - t);
        EXPECT_EQ(Diagonal(edges, width, height, mx, my, 1),
                  ClosedFormAverage(Diagonal(mask, width, height, mx, my, 1), window))
            << width << "x" << height << " K=" << window << " main diagonal " << t;
      }
      ReleaseRun();
    }
  }
}

using EdgeMapPass = PassHarness;

TEST_F(EdgeMapPass, LoneDarkAndLightPixels) {
  struct Case {
    int field, centre;
    int expectedCentre, expectedAround;
  };
  const Case cases[] = {{255, 15, 0, 255}, {15, 255, 255, 15}, {128, 128, 255, 255}};
  for (const Case& c : cases) {
    SetUpRun(5, 5);
    std::vector<int> tones(25, c.field);
    tones[2 * 5 + 2] = c.centre;
    SetPlane(run_.destination, tones);
    ASSERT_TRUE(RunEdgeMapPass(&run_));
    const std::vector<int> map = Plane(run_.maskBuffer);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) {
        const bool border = x == 0 || x == 4;
        const bool centre = x == 2 && y == 2;
        const bool around = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1 && !centre;
        const int expected = border   ? 255
                             : centre ? c.expectedCentre
                             : around ? c.expectedAround
                                      : 255;
        EXPECT_EQ(map[y * 5 + x], expected) << "field " << c.field << " at " << x << "," << y;
      }
    }
    ReleaseRun();
  }
}

TEST_F(EdgeMapPass, EdgeRowsStandInForTheirMissingNeighbours) {
  // One row: up and down are the row itself.
  SetUpRun(6, 1);
  const std::vector<int> row = {15, 100, 40, 200, 120, 255};
  SetPlane(run_.destination, row);
  ASSERT_TRUE(RunEdgeMapPass(&run_));
  std::vector<int> expected = {255, 0, 0, 0, 0, 255};
  for (int x = 1; x <= 4; ++x) {
    expected[x] = std::clamp(255 + 6 * row[x] - 3 * (row[x - 1] + row[x + 1]), 0, 255);
  }
  EXPECT_EQ(Plane(run_.maskBuffer), expected);
  ReleaseRun();

  // Narrower than three pixels: only border columns.
  SetUpRun(2, 3);
  SetPlane(run_.destination, {15, 255, 255, 15, 40, 90});
  ASSERT_TRUE(RunEdgeMapPass(&run_));
  EXPECT_EQ(Plane(run_.maskBuffer), std::vector<int>(6, 255));
  ReleaseRun();

  // A dark top row: its neighbours above are itself, so only the row below counts.
  SetUpRun(3, 2);
  SetPlane(run_.destination, {100, 100, 100, 110, 110, 110});
  ASSERT_TRUE(RunEdgeMapPass(&run_));
  // top centre: 8*100 - (100+100+100 + 100+100 + 110+110+110) + 255 = 225
  // bottom centre: 8*110 - (100+100+100 + 110+110 + 110+110+110) + 255 = 285 -> 255
  EXPECT_EQ(Plane(run_.maskBuffer), (std::vector<int>{255, 225, 255, 255, 255, 255}));
}

using ColourPass = PassHarness;

TEST_F(ColourPass, TintsTheStrokeGreyAndBlendsByLevel) {
  struct Case {
    Pixel source;
    int edgeStroke, diagonalStroke;
    Pixel tinted;
    Pixel blended50;
  };
  const Case cases[] = {
      {{255, 0, 0}, 255, 145, {200, 24, 24}, {227, 12, 12}},
      {{200, 100, 50}, 100, 0, {50, 33, 25}, {125, 66, 37}},
      {{40, 30, 20}, 255, 255, {255, 248, 240}, {147, 139, 130}},
      {{90, 90, 90}, 60, 41, {50, 50, 50}, {70, 70, 70}},  // grey: no hue
      // saturation 51 becomes (51 - 30) * 100 / 255 = 8 at hue 30
      {{100, 90, 80}, 200, 100, {150, 148, 145}, {125, 119, 112}},
      {{0, 0, 0}, 10, 20, {15, 15, 15}, {7, 7, 7}},  // black
  };
  const int32_t count = static_cast<int32_t>(std::size(cases));
  for (int level : {50, 100, 0}) {
    SetUpRun(count, 1, {5, 5, level});
    Picture source = MakePicture(count, 1);
    Picture destination = MakePicture(count, 1);
    std::vector<int> strokes;
    for (int32_t x = 0; x < count; ++x) {
      source.at(x, 0) = cases[x].source;
      destination.at(x, 0) = {static_cast<uint8_t>(cases[x].edgeStroke), 7, 9};
      strokes.push_back(cases[x].diagonalStroke);
    }
    WritePicture(run_.source, source);
    WritePicture(run_.destination, destination);
    SetPlane(run_.strokeBuffer, strokes);
    ASSERT_TRUE(RunColourPass(&run_, &rows_.colour));
    Picture tinted = ReadPicture(run_.destination, count, 1);
    ASSERT_TRUE(RunLevelBlendPass(&run_));
    Picture blended = ReadPicture(run_.destination, count, 1);
    for (int32_t x = 0; x < count; ++x) {
      EXPECT_EQ(tinted.at(x, 0), cases[x].tinted) << "case " << x;
      const Pixel expected = level == 50    ? cases[x].blended50
                             : level == 100 ? cases[x].tinted
                                            : cases[x].source;
      EXPECT_EQ(blended.at(x, 0), expected) << "case " << x << " level " << level;
    }
    ReleaseRun();
  }
}

}  // namespace

namespace {

std::vector<int32_t> stepValues;
int32_t HOSTCALL RecordStep(int32_t code, int32_t value, int32_t, uintptr_t) {
  if (code == kProgressStep) stepValues.push_back(value);
  return 0;
}

using CountedRows = PassHarness;

// A 11547 x 11547 picture: seven times its byte size passes 2^31, which a
// 32-bit counter would wrap.
TEST_F(CountedRows, ProgressOfAHugePictureRisesToTheEnd) {
  const int32_t side = 11547;
  const HostCallbackRecord record = {0, RecordStep, 0, 0, 100};
  RunProgress progress = {};
  progress.record = &record;
  progress.callback = RecordStep;
  progress.rowSize = 3 * side;
  progress.progressTotal = 7 * static_cast<int64_t>(progress.rowSize) * side;
  ASSERT_GT(progress.progressTotal, INT32_MAX);
  progress.progressStart = 0;
  progress.progressEnd = 100;
  progress.progressRange = 100.0f;
  stepValues.clear();
  for (int32_t row = 0; row < 7 * side; ++row) ASSERT_TRUE(CountRow(&progress));
  ASSERT_EQ(stepValues.size(), 100u);
  for (size_t i = 0; i < stepValues.size(); ++i) EXPECT_EQ(stepValues[i], int32_t(i + 1));
}

}  // namespace

namespace {

using StrokeTriples = PassHarness;

// A plane row spread as triples into a buffer row (byte c of pixel x is the
// plane at x - c, 0 before column 0, nothing written past the row) and
// gathered back into byte 0 of each pixel of a row in ceil(width / 3) calls,
// for widths that leave none, one or two columns after the last whole triple.
TEST_F(StrokeTriples, TriplesGiveBackEveryValueWhateverTheWidth) {
  for (int32_t width = 1; width <= 8; ++width) {
    SetUpRun(width, 2);
    std::vector<uint8_t> plane(static_cast<size_t>(width)), triples(3 * plane.size() + 1, 0xEE);
    for (int32_t x = 0; x < width; ++x) plane[x] = static_cast<uint8_t>(11 * x + 7);
    SpreadTriples(plane.data(), width, triples.data());
    EXPECT_EQ(triples[3 * width], 0xEE) << "width " << width << ": spread past the row";
    std::vector<uint8_t> expected;
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < 3; ++c) expected.push_back(x >= c ? plane[x - c] : 0);
    }
    triples.pop_back();
    EXPECT_EQ(triples, expected) << "width " << width;
    buf32Line(run_.maskBuffer, 1, kLineWrite, triples.data());
    std::vector<uint8_t> out(3 * plane.size() + 1, 0xEE);
    z32tResetLog();
    GatherTriples(run_.maskBuffer, 1, width, out.data());
    EXPECT_EQ(z32tPointAddrCalls(), (width + 2) / 3) << "width " << width;
    EXPECT_EQ(out[3 * width], 0xEE) << "width " << width << ": written past the row";
    std::vector<uint8_t> gathered, untouched;
    for (int32_t x = 0; x < width; ++x) {
      gathered.push_back(out[3 * x]);
      untouched.push_back(out[3 * x + 1] & out[3 * x + 2]);
    }
    EXPECT_EQ(gathered, plane) << "width " << width;
    EXPECT_EQ(untouched, std::vector<uint8_t>(plane.size(), 0xEE)) << "width " << width;
    ReleaseRun();
  }
}

using EdgeStrokeCopy = PassHarness;

// The copy of the edge strokes from their triples into byte 0 of the
// destination, diagonal by diagonal (each third one keeping cells for the
// next two) and then row by row (whole rows or pixels): every pixel gets its
// own stroke, bytes 1 and 2 stay the tone pass's zeros. Pictures wider,
// taller and as tall as wide, heights of every remainder by 3, and rows that
// go either way.
TEST_F(EdgeStrokeCopy, EveryPixelGetsItsStrokeWhateverTheShape) {
  const int32_t shapes[][2] = {{1, 1}, {1, 7}, {7, 1},  {2, 2},  {3, 7},   {7, 3},  {5, 5},
                               {6, 9}, {9, 6}, {4, 40}, {40, 4}, {13, 13}, {31, 5}, {5, 32}};
  for (const auto& shape : shapes) {
    const int32_t width = shape[0], height = shape[1];
    SetUpRun(width, height);
    auto stroke = [&](int32_t x, int32_t y) { return static_cast<uint8_t>(7 * x + 31 * y + 1); };
    std::vector<uint8_t> plane(static_cast<size_t>(width)), triples(3 * plane.size());
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) plane[x] = stroke(x, y);
      SpreadTriples(plane.data(), width, triples.data());
      buf32Line(run_.strokeBuffer, y, kLineWrite, triples.data());
    }
    WritePicture(run_.destination, MakePicture(width, height, {0x55, 0, 0}));
    for (int32_t y0 = 0; y0 < height; ++y0) ProduceEdgeStrokeDiagonal(&run_, &rows_.kept, y0);
    for (int32_t y = 0; y < height; ++y) ProduceEdgeStrokeRow(&run_, y);
    const Picture out = ReadPicture(run_.destination, width, height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        ASSERT_EQ(out.pixels[y * width + x], (Pixel{stroke(x, y), 0, 0}))
            << width << " x " << height << " at " << x << ", " << y;
      }
    }
    ReleaseRun();
  }
}

// Grey rows packed three to a buffer row and read back, for shapes whose
// rows end inside a buffer row or inside a pixel.
// Where row y's strokes right of the diagonals go pixel by pixel (two calls
// each) or as a whole row (every third pixel and the last, then one row
// call): the pixel calls of each way, as the host sees them.
TEST_F(EdgeStrokeCopy, RowsGoWholeOrByPixelByTheirCalls) {
  struct Case {
    int32_t width, y;
    int64_t pointCalls;
  };
  const Case cases[] = {
      {7, 4, 4},  // 2 pixels left: 4 calls, the whole row's 3 and one row call
      {7, 3, 3},  // 3 pixels left: the whole row
      {6, 3, 4},  // width a multiple of 3: pixels even at one call more
      {6, 2, 2},   {9, 7, 2},    {9, 6, 4},    {9, 5, 3}, {40, 0, 14},
      {40, 35, 8}, {40, 33, 12}, {40, 31, 14}, {2, 0, 2}, {3, 2, 0},  // none left
  };
  for (const Case& c : cases) {
    SetUpRun(c.width, c.y + 1);
    z32tResetLog();
    ProduceEdgeStrokeRow(&run_, c.y);
    EXPECT_EQ(z32tPointAddrCalls(), c.pointCalls) << "width " << c.width << " row " << c.y;
    ReleaseRun();
  }
}

using GreyPlane = PassHarness;

TEST_F(GreyPlane, PackedGreysComeBackWhateverTheShape) {
  const int32_t shapes[][2] = {{1, 1}, {1, 4}, {2, 3}, {4, 1}, {5, 2}, {7, 5}};
  for (const auto& shape : shapes) {
    const int32_t width = shape[0], height = shape[1];
    SetUpRun(width, height);
    auto grey = [&](int32_t x, int32_t y) { return static_cast<uint8_t>(1 + y * width + x); };
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) row[x] = grey(x, y);
      PackGreyRow(&run_, rows_.colour.packed, y, row.data());
    }
    for (int32_t y = 0; y < height; ++y) {
      std::vector<uint8_t> out(static_cast<size_t>(width) + 1, 0xEE);
      UnpackGreyRow(&run_, y, out.data());
      EXPECT_EQ(out[width], 0xEE) << width << " x " << height << ": written past the row";
      for (int32_t x = 0; x < width; ++x) {
        EXPECT_EQ(out[x], grey(x, y)) << width << " x " << height << " at " << x << ", " << y;
      }
    }
    ReleaseRun();
  }
}

}  // namespace

}  // namespace engine_internal
