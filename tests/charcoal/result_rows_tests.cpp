// Result rows streamed through the ring into libvips' savers, from a thread
// that fills them in odd amounts as the host's frames come: what is encoded
// must be byte for byte what the same rows encode to from one buffer, and a
// stream that breaks off must fail the encoder, not hang it.
#include "result_rows.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

using vips::VImage;

namespace {

const int kWidth = 16, kFrameRows = 1000, kFrames = 12;
// Many more rows than a ring of 1024 holds.
const size_t kRowBytes = kWidth * 3, kRows = kFrameRows * kFrames;

std::vector<uint8_t> Pattern() {
  std::vector<uint8_t> pixels(kRowBytes * kRows);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  return pixels;
}

// Fills rows first .. end - 1 of pixels in, a few at a time; 0 when the
// encoder gave up first.
int Fill(ResultRows* rows, const std::vector<uint8_t>& pixels, size_t end) {
  size_t at = 0, turn = 0;
  while (at < end) {
    size_t count = 0;
    uint8_t* room = rows->Room(&count);
    if (room == nullptr) return 0;
    count = std::min({count, end - at, size_t{1} + (turn++ * 5) % 11});
    memcpy(room, pixels.data() + at * kRowBytes, count * kRowBytes);
    rows->Filled(count);
    at += count;
  }
  return 1;
}

std::vector<uint8_t> Encode(VImage image, const char* suffix) {
  image.set("page-height", kFrameRows);
  image.set("delay", std::vector<int>(kFrames, 40));
  void* buffer = nullptr;
  size_t bytes = 0;
  image.write_to_buffer(suffix, &buffer, &bytes);
  std::vector<uint8_t> file(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + bytes);
  g_free(buffer);
  return file;
}

VImage Whole(std::vector<uint8_t>* pixels) {
  return VImage::new_from_memory(pixels->data(), pixels->size(), kWidth, kRows, 3,
                                 VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Through the smallest ring a picture gets, and through one smaller than
// libvips' strips in flight, which must grow rather than hang.
TEST(ResultRows, StreamedEncodesAsOneBufferDoes) {
  std::vector<uint8_t> pixels = Pattern();
  for (const char* suffix : {".gif", ".tif", ".webp[lossless]", ".png", ".jpg"}) {
    for (size_t ring : {size_t{1024}, size_t{16}}) {
      SCOPED_TRACE(std::string(suffix) + " through " + std::to_string(ring) + " rows");
      ResultRows rows(kRowBytes, kRows, ring);
      std::thread host([&] {
        Fill(&rows, pixels, kRows);
        rows.Stop();
      });
      std::vector<uint8_t> streamed;
      try {
        streamed = Encode(RowsImage(&rows, kWidth), suffix);
      } catch (const vips::VError& error) {
        ADD_FAILURE() << error.what();
      }
      rows.GiveUp();
      host.join();
      EXPECT_EQ(streamed, Encode(Whole(&pixels), suffix));
    }
  }
}

TEST(ResultRows, AStreamThatBreaksOffFailsTheEncoder) {
  std::vector<uint8_t> pixels = Pattern();
  ResultRows rows(kRowBytes, kRows, 1024);
  std::thread host([&] {
    Fill(&rows, pixels, kRows - kFrameRows / 2);
    rows.Stop();
  });
  EXPECT_THROW(Encode(RowsImage(&rows, kWidth), ".gif"), vips::VError);
  rows.GiveUp();
  host.join();
}

TEST(ResultRows, AnEncoderThatGivesUpLetsTheHostsSideGoOn) {
  std::vector<uint8_t> pixels = Pattern();
  ResultRows rows(kRowBytes, kRows, 64);
  std::thread host([&] { EXPECT_EQ(Fill(&rows, pixels, kRows), 0); });
  int seen = 0;
  EXPECT_EQ(rows.Take(0, 10, [&](size_t, const uint8_t*) { seen++; }), 1);
  EXPECT_EQ(seen, 10);
  // Rows given back are not to be had again.
  EXPECT_EQ(rows.Take(5, 1, [](size_t, const uint8_t*) {}), 0);
  rows.GiveUp();
  host.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  vips_cache_set_max(0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
