// The whole effect against the golden cases, through ApplyEffect on stand-in
// buffers: every byte of every case must match.
#include <gtest/gtest.h>

#include "effect_request.h"
#include "golden_cases.h"
#include "standin_controls.h"
#include "z32base.h"

namespace {

std::vector<uint8_t> RunWholeEffect(const GoldenCase& c) {
  const GoldenPicture& picture = c.source;
  BufferHandle source = z32tNewImage(picture.width, picture.height);
  BufferHandle destination = z32tNewImage(picture.width, picture.height);
  const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
  for (int32_t y = 0; y < picture.height; ++y) {
    z32tWriteRow(source, y, &picture.bytes[y * rowBytes]);
  }
  CharcoalParams params = {c.balance, c.strokeLength, c.level};
  HostCallbackRecord record = {0, nullptr, 0, 0, 100};
  EffectRequest request = {source, destination, &params, 2, 0, &record};
  EXPECT_EQ(ApplyEffect(&request), 0) << c.name;
  std::vector<uint8_t> out(picture.bytes.size());
  for (int32_t y = 0; y < picture.height; ++y) {
    z32tReadRow(destination, y, &out[y * rowBytes]);
  }
  std::vector<uint8_t> sourceAfter(picture.bytes.size());
  for (int32_t y = 0; y < picture.height; ++y) {
    z32tReadRow(source, y, &sourceAfter[y * rowBytes]);
  }
  EXPECT_EQ(sourceAfter, picture.bytes) << c.name << ": the source changed";
  buf32Free(source);
  buf32Free(destination);
  return out;
}

// Where two pictures first differ, for a readable failure.
std::string FirstDifference(const GoldenPicture& expected, const std::vector<uint8_t>& actual) {
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected.bytes[i]) {
      const size_t pixel = i / 3;
      return "first difference at x " + std::to_string(pixel % expected.width) + " y " +
             std::to_string(pixel / expected.width) + " byte " + std::to_string(i % 3) +
             ": expected " + std::to_string(expected.bytes[i]) + ", got " +
             std::to_string(actual[i]);
    }
  }
  return "no difference";
}

// In both layouts of the stand-in: rows in one piece, and rows whose halves
// lie apart, where address arithmetic between pixels would land off the image.
TEST(GoldenEffect, EveryCaseMatchesByteForByte) {
  const std::vector<GoldenCase> cases = ReadGoldenCases();
  ASSERT_FALSE(cases.empty()) << "no golden cases found in " << CHARCOAL_GOLDEN_DIR;
  for (int32_t split : {0, 1}) {
    z32tSplitRows(split);
    for (const GoldenCase& c : cases) {
      ASSERT_FALSE(c.source.bytes.empty()) << c.name << ": source unreadable";
      ASSERT_EQ(c.source.bytes.size(), c.expected.bytes.size()) << c.name;
      const std::vector<uint8_t> actual = RunWholeEffect(c);
      EXPECT_TRUE(actual == c.expected.bytes) << c.name << (split ? " (split rows)" : "") << ": "
                                              << FirstDifference(c.expected, actual);
    }
    EXPECT_EQ(z32tViolations(), 0);
    EXPECT_EQ(z32tLiveBuffers(), 0);
  }
  z32tSplitRows(0);
}

}  // namespace
