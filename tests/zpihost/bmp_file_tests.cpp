// The host program's BMP reader and writer, natively under the sanitizers:
// what it writes reads back the same, every header it refuses gets its own
// reason, and no mutation of a file makes it read out of bounds.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "../../zpihost/image_io.h"

namespace {

// Bytes run 11, 48, 85 and so on, so swapped channels or shifted rows show up. Alpha starts 0, 53,
// 106 and is never all 255, which the reader would drop as opaque.
Picture MakePicture(int32_t width, int32_t height, bool alpha) {
  Picture picture{width, height, {}, {}};
  for (int32_t i = 0; i < width * height * 3; i++) picture.pixels.push_back((i * 37 + 11) & 0xFF);
  for (int32_t i = 0; alpha && i < width * height; i++) picture.alpha.push_back((i * 53) & 0xFF);
  return picture;
}

// Lowest byte first, as BMP fields are stored: 0x00080001 becomes 01 00 08 00. The caller must
// leave four bytes at that offset.
void Put32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Folds the outcome into one string, so a failed check prints the reader's reason.
std::string Decode(const std::vector<uint8_t>& bytes, Picture* picture) {
  std::string reason;
  if (DecodeBmp(bytes.data(), bytes.size(), picture, &reason)) return "read";
  return reason;
}

TEST(BmpFile, WhatIsWrittenReadsBackTheSame) {
  // Widths 1..5 cover every row padding; with alpha the file is 32-bit.
  for (bool alpha : {false, true}) {
    // At 24 bits the rows take 3, 6, 9, 12 and 15 bytes, padded by 1, 2, 3, 0 and 1.
    for (int32_t width = 1; width <= 5; width++) {
      Picture written = MakePicture(width, 3, alpha), read;
      std::vector<uint8_t> bytes;
      EncodeBmp(written, &bytes);
      ASSERT_EQ(Decode(bytes, &read), "read") << width << " alpha " << alpha;
      EXPECT_EQ(read.width, width);
      EXPECT_EQ(read.height, 3);
      EXPECT_EQ(read.pixels, written.pixels);
      EXPECT_EQ(read.alpha, written.alpha);
      // Byte 28 is the low byte of the header's bits per pixel.
      EXPECT_EQ(bytes[28], alpha ? 32 : 24);
    }
  }
}

TEST(BmpFile, OpaqueAlphaIsNoAlphaAndTopDownRowsComeUpright) {
  Picture written = MakePicture(4, 3, true), read;
  written.alpha.assign(12, 255);
  std::vector<uint8_t> bytes;
  EncodeBmp(written, &bytes);
  ASSERT_EQ(Decode(bytes, &read), "read");
  EXPECT_TRUE(read.alpha.empty());
  // The same rows stored top-down: the height negative, the rows reversed.
  written = MakePicture(4, 3, false);
  EncodeBmp(written, &bytes);
  // The pixels follow the 14-byte file header and the 40-byte info header. Four pixels of three
  // bytes need no padding, so a row is 12 bytes.
  const size_t offset = 54, stride = 12;
  std::vector<uint8_t> flipped = bytes;
  for (size_t y = 0; y < 3; y++) {
    memcpy(&flipped[offset + y * stride], &bytes[offset + (2 - y) * stride], stride);
  }
  // Offset 22 is the signed height; a negative one says the top row comes first.
  Put32(&flipped, 22, static_cast<uint32_t>(-3));
  ASSERT_EQ(Decode(flipped, &read), "read");
  EXPECT_EQ(read.pixels, written.pixels);
}

TEST(BmpFile, EachRefusedHeaderSaysWhy) {
  std::vector<uint8_t> good;
  EncodeBmp(MakePicture(3, 2, false), &good);
  struct Case {
    const char* name;
    size_t at;  // where the 32-bit value goes; 0 to cut the file instead
    uint32_t value;
    const char* reason;
  };
  // The offsets are those of the BMP headers. Offset 26 covers two 16-bit fields, so 0x00080001
  // keeps one plane and sets 8 bits a pixel. A width of 30000 passes the size limit and fails on
  // the missing rows, while 65536 is refused for its size.
  const Case cases[] = {
      {"not BM", 0, 1, "not a BMP file"},
      {"cut in the header", 0, 30, "the image is damaged"},
      {"cut in the pixels", 0, static_cast<uint32_t>(good.size() - 1), "the image is damaged"},
      {"OS/2 header", 14, 12, "a kind of BMP zpihost does not read (an OS/2 header)"},
      {"header beyond the file", 14, 4000, "the image is damaged"},
      {"8 bits", 26, 0x00080001, "(8 bits a pixel)"},
      {"RLE", 30, 1, "(compressed)"},
      {"no width", 18, 0, "the image is damaged"},
      {"negative width", 18, static_cast<uint32_t>(-3), "the image is damaged"},
      {"no height", 22, 0, "the image is damaged"},
      {"most negative height", 22, 0x80000000u, "the image is damaged"},
      {"too wide", 18, 65536, "too large to load (65536 x 2)"},
      {"wide, and the rows missing", 18, 30000, "the image is damaged"},
      {"pixels before the header's end", 10, 20, "the image is damaged"},
      {"pixels beyond the file", 10, 0xFFFFFFF0u, "the image is damaged"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    // At offset 0 the value 1 means spoiling the signature, and any other value is the length to
    // cut to.
    if (c.at == 0 && c.value == 1) bytes[0] = 'X';
    if (c.at == 0 && c.value != 1) bytes.resize(c.value);
    if (c.at != 0) Put32(&bytes, c.at, c.value);
    Picture picture;
    // Looks for a part of the reason, since some cases give only its telling words.
    EXPECT_NE(Decode(bytes, &picture).find(c.reason), std::string::npos)
        << c.name << ": " << Decode(bytes, &picture);
  }
  // 30000 x 30000 fits no host buffer: refused before the rows are looked at.
  std::vector<uint8_t> bytes = good;
  Put32(&bytes, 18, 30000);
  Put32(&bytes, 22, 30000);
  Picture picture;
  EXPECT_EQ(Decode(bytes, &picture), "too large to load (30000 x 30000)");
}

TEST(BmpFile, BitfieldsOnlyWithByteMasks) {
  Picture written = MakePicture(2, 2, true), read;
  std::vector<uint8_t> bytes;
  EncodeBmp(written, &bytes);
  ASSERT_EQ(Decode(bytes, &read), "read");
  std::vector<uint8_t> swapped = bytes;
  // The masks for red, green, blue and alpha stand at 54, 58, 62 and 66. Each swapped mask still
  // covers one whole byte, yet the order alone gets the file refused.
  Put32(&swapped, 54, 0x000000FF);  // red where blue is
  Put32(&swapped, 62, 0x00FF0000);
  EXPECT_NE(Decode(swapped, &read).find("colour masks"), std::string::npos);
  std::vector<uint8_t> noAlpha = bytes;
  // The fourth bytes keep their values; only the mask says they are no alpha. read still holds the
  // alpha of the earlier decode, so the check below also needs the reader to clear it.
  Put32(&noAlpha, 66, 0);  // an unused fourth byte
  ASSERT_EQ(Decode(noAlpha, &read), "read");
  EXPECT_TRUE(read.alpha.empty());
  EXPECT_EQ(read.pixels, written.pixels);
}

TEST(BmpFile, MutantsAreReadWholeOrRefused) {
  std::vector<std::vector<uint8_t>> seeds(3);
  EncodeBmp(MakePicture(5, 3, false), &seeds[0]);
  EncodeBmp(MakePicture(4, 4, true), &seeds[1]);
  EncodeBmp(MakePicture(1, 7, false), &seeds[2]);
  // The fixed seed makes a failing mutant come back when the same build runs again.
  std::mt19937 random(20261225);
  int read = 0;
  for (int n = 0; n < 30000; n++) {
    std::vector<uint8_t> bytes = seeds[n % seeds.size()];
    if (n % 3 == 0) {
      // The remainder is below the full size, so at least one byte is lost and the file may end up
      // empty.
      bytes.resize(random() % bytes.size());
    } else {
      for (int flips = 1 + random() % 5; flips > 0; flips--) {
        // Three picks in four fall in the first 70 bytes, which hold the headers and, in a 32-bit
        // file, the four masks; the others fall anywhere. Two flips of the same bit cancel out, so
        // a mutant may equal its seed.
        size_t at = random() % (random() % 4 != 0 ? 70 : bytes.size());
        bytes[at % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
      }
    }
    // Exactly what the file holds, so that the sanitizer sees any overread.
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    Picture picture;
    std::string reason;
    if (DecodeBmp(exact.data(), exact.size(), &picture, &reason)) {
      read++;
      ASSERT_GT(picture.width, 0);
      ASSERT_GT(picture.height, 0);
      // Changed headers may give any size, so the product is taken in size_t and must match the
      // buffer exactly.
      ASSERT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width) * picture.height * 3);
      ASSERT_TRUE(picture.alpha.empty() || picture.alpha.size() == picture.pixels.size() / 3);
    } else {
      ASSERT_FALSE(reason.empty());
      // A reason has to stay on one line, whatever the damaged header held.
      ASSERT_EQ(reason.find('\n'), std::string::npos);
    }
  }
  EXPECT_GT(read, 1000);  // the sweep reaches the pixel loops
}

}  // namespace
