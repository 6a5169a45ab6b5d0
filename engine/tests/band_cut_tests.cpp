// A frame drawn in bands, each band a picture of its own with the margin of
// band_cut.h, keeps exactly the whole frame's rows: a table of awkward
// sizes, then a seeded sweep of sizes, band heights and settings.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "band_cut.h"
#include "charcoal_settings.h"
#include "effect_request.h"
#include "standin_controls.h"
#include "z32base.h"

namespace {

std::vector<uint8_t> Draw(const std::vector<uint8_t>& rows, int32_t width, int32_t height,
                          CharcoalParams params) {
  BufferHandle source = z32tNewImage(width, height);
  BufferHandle destination = z32tNewImage(width, height);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int32_t y = 0; y < height; ++y) z32tWriteRow(source, y, &rows[y * rowBytes]);
  HostCallbackRecord record = {0, nullptr, 0, 0, 100};
  EffectRequest request = {source, destination, &params, 2, 0, &record};
  EXPECT_EQ(ApplyEffect(&request), 0);
  std::vector<uint8_t> out(rows.size());
  for (int32_t y = 0; y < height; ++y) z32tReadRow(destination, y, &out[y * rowBytes]);
  buf32Free(source);
  buf32Free(destination);
  return out;
}

// "" when the bands of keptRows give the whole frame's bytes; else where not.
std::string CompareBands(int32_t width, int32_t height, uint32_t keptRows, CharcoalParams params,
                         uint32_t seed) {
  std::mt19937 random(seed);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> frame(rowBytes * height);
  // Blotches rather than noise, so that strokes and edges both form.
  for (size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<uint8_t>(random() % 4 == 0 ? random() : i >= 3 ? frame[i - 3] : 128);
  }
  const std::vector<uint8_t> whole = Draw(frame, width, height, params);
  for (const BandRows& band :
       CutBands(static_cast<uint32_t>(height), keptRows, BandMargin(params.strokeLength))) {
    const std::vector<uint8_t> drawn(frame.begin() + band.firstDrawn * rowBytes,
                                     frame.begin() + (band.firstDrawn + band.drawnRows) * rowBytes);
    const std::vector<uint8_t> result =
        Draw(drawn, width, static_cast<int32_t>(band.drawnRows), params);
    for (uint32_t row = band.firstKept; row < band.firstKept + band.keptRows; ++row) {
      if (memcmp(&result[(row - band.firstDrawn) * rowBytes], &whole[row * rowBytes], rowBytes)) {
        return "row " + std::to_string(row) + " of the band from " +
               std::to_string(band.firstKept) + " differs";
      }
    }
  }
  return "";
}

TEST(BandCut, BandsCoverTheFrameOnceWithTheirMargin) {
  for (uint32_t height : {1u, 2u, 7u, 40u, 41u}) {
    for (uint32_t kept : {1u, 3u, 40u, 100u}) {
      uint32_t next = 0;
      for (const BandRows& band : CutBands(height, kept, 4)) {
        EXPECT_EQ(band.firstKept, next);
        EXPECT_LE(band.firstDrawn + band.drawnRows, height);
        EXPECT_EQ(band.firstDrawn, band.firstKept > 4 ? band.firstKept - 4 : 0);
        next += band.keptRows;
      }
      EXPECT_EQ(next, height);
    }
  }
}

struct Case {
  int32_t width, height;
  uint32_t keptRows;
};

TEST(BandCut, AwkwardSizesGiveTheWholeFramesRows) {
  // One pixel, one row, one column, a band smaller than the margin, a
  // frame exactly a band, bands that do not divide the frame, narrow and
  // wide strips.
  const Case cases[] = {{1, 1, 1},   {1, 70, 1},   {70, 1, 1},   {3, 200, 7}, {200, 3, 1},
                        {37, 41, 2}, {23, 60, 60}, {23, 61, 20}, {5, 97, 13}, {97, 11, 3}};
  // The settings' extremes, from their table.
  const SettingRange& balance = kBalanceRange;
  const SettingRange& level = kLevelRange;
  for (const Case& c : cases) {
    for (int32_t stroke : {kStrokeLengthRange.minimum, 6, kStrokeLengthRange.maximum}) {
      for (CharcoalParams params : {CharcoalParams{balance.minimum, stroke, 80},
                                    CharcoalParams{balance.maximum, stroke, level.maximum},
                                    CharcoalParams{5, stroke, level.minimum}}) {
        EXPECT_EQ(CompareBands(c.width, c.height, c.keptRows, params, 7), "")
            << c.width << " x " << c.height << " in bands of " << c.keptRows << ", stroke "
            << stroke << ", balance " << params.balance << ", level " << params.level;
      }
    }
  }
  EXPECT_EQ(z32tViolations(), 0);
}

TEST(BandCut, SeededSweep) {
  std::mt19937 random(20270102);
  for (int i = 0; i < 300; ++i) {
    const int32_t width = 1 + static_cast<int32_t>(random() % 48);
    const int32_t height = 1 + static_cast<int32_t>(random() % 90);
    const uint32_t kept = 1 + random() % static_cast<uint32_t>(height);
    // A value of each setting's range (its table row).
    CharcoalParams params = {};
    for (const Setting& setting : kSettings) {
      const SettingRange& range = setting.range;
      params.*setting.field =
          range.minimum +
          static_cast<int32_t>(random() % static_cast<uint32_t>(range.maximum - range.minimum + 1));
    }
    ASSERT_EQ(CompareBands(width, height, kept, params, random()), "")
        << width << " x " << height << " in bands of " << kept << ", settings " << params.balance
        << " " << params.strokeLength << " " << params.level;
  }
  EXPECT_EQ(z32tViolations(), 0);
  EXPECT_EQ(z32tLiveBuffers(), 0);
}

}  // namespace
