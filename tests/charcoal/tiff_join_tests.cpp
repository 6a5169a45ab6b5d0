// Pages of different sizes written by libvips one file each, joined, and read
// back by libvips page by page: each page must decode to exactly what its
// own file decodes to, whatever the saver's layout.
#include "tiff_join.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <string>
#include <vector>

using vips::VImage;

namespace {

struct Layout {
  const char* name;
  const char* options;  // tiffsave's, as the command's --save-options gives them
};

// A picture of its own for each page: a gradient with the page's number in
// it, and XMP (an out-of-line value that moves with the page).
const char kXmp[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";

VImage Page(int width, int height, int number) {
  VImage xy = VImage::xyz(width, height);
  VImage page = (xy[0] * 7 + xy[1] * 13 + number * 40).bandjoin({xy[0] * 3, xy[1] * 5 + number});
  VImage picture = (page % 256)
                       .cast(VIPS_FORMAT_UCHAR)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  picture.set("xmp-data", nullptr, const_cast<char*>(kXmp), sizeof kXmp - 1);
  return picture;
}

std::vector<uint8_t> Save(const VImage& page, const char* options) {
  void* buffer = nullptr;
  size_t bytes = 0;
  page.write_to_buffer((std::string(".tif[") + options + "]").c_str(), &buffer, &bytes);
  std::vector<uint8_t> file(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + bytes);
  g_free(buffer);
  return file;
}

std::vector<uint8_t> Pixels(const std::vector<uint8_t>& file, int page, int* width, int* height) {
  VImage image = VImage::new_from_buffer(file.data(), file.size(), "",
                                         VImage::option()->set("page", page)->set("fail", true));
  *width = image.width();
  *height = image.height();
  size_t bytes = 0;
  void* memory = image.write_to_memory(&bytes);
  std::vector<uint8_t> pixels(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + bytes);
  g_free(memory);
  return pixels;
}

class TiffJoin : public ::testing::TestWithParam<Layout> {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("tiff_join_tests"), 0); }
};

TEST_P(TiffJoin, EachPageReadsBackAsItsOwnFile) {
  const int sizes[][2] = {{37, 21}, {5, 300}, {37, 21}, {1, 1}};
  std::vector<std::vector<uint8_t>> files;
  for (int i = 0; i < 4; i++)
    files.push_back(Save(Page(sizes[i][0], sizes[i][1], i), GetParam().options));
  std::vector<uint8_t> joined;
  ASSERT_TRUE(JoinTiffs(files, &joined));
  VImage first = VImage::new_from_buffer(joined.data(), joined.size(), "");
  EXPECT_EQ(first.get_int("n-pages"), 4);
  for (int i = 0; i < 4; i++) {
    int width = 0, height = 0, ownWidth = 0, ownHeight = 0;
    const std::vector<uint8_t> page = Pixels(joined, i, &width, &height);
    EXPECT_EQ(width, sizes[i][0]) << "page " << i;
    EXPECT_EQ(height, sizes[i][1]) << "page " << i;
    EXPECT_EQ(page, Pixels(files[i], 0, &ownWidth, &ownHeight)) << "page " << i;
  }
  // The XMP of the last page, out of line in its file, came with it.
  VImage last =
      VImage::new_from_buffer(joined.data(), joined.size(), "", VImage::option()->set("page", 3));
  size_t bytes = 0;
  const void* xmp = last.get_blob("xmp-data", &bytes);
  EXPECT_EQ(std::string(static_cast<const char*>(xmp), bytes), kXmp);
}

// Strips and tiles, with and without compression (JPEG brings its tables,
// another out-of-line value).
INSTANTIATE_TEST_SUITE_P(Layouts, TiffJoin,
                         ::testing::Values(Layout{"plain", "compression=none"},
                                           Layout{"lzw", "compression=lzw,predictor=horizontal"},
                                           Layout{"deflate", "compression=deflate"},
                                           Layout{"jpeg", "compression=jpeg,Q=80"},
                                           Layout{"tiled", "tile,tile-width=16,tile-height=16"},
                                           Layout{"tiled_lzw", "tile,compression=lzw"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What cannot be joined is refused whole, never half-joined: directories
// that point into directories of their own, BigTIFF, what is no TIFF.
TEST(TiffJoinRefuses, WhatItCannotMove) {
  ASSERT_EQ(VIPS_INIT("tiff_join_tests"), 0);
  const VImage page = Page(64, 64, 0);
  const std::vector<uint8_t> plain = Save(page, "compression=none");
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"a pyramid's sub-directories",
       Save(page, "tile,pyramid,subifd,tile-width=16,tile-height=16")},
      {"BigTIFF", Save(page, "bigtiff")},
      {"a PNG",
       [&] {
         void* buffer = nullptr;
         size_t bytes = 0;
         page.write_to_buffer(".png", &buffer, &bytes);
         std::vector<uint8_t> file(static_cast<uint8_t*>(buffer),
                                   static_cast<uint8_t*>(buffer) + bytes);
         g_free(buffer);
         return file;
       }()},
      {"a TIFF cut short", std::vector<uint8_t>(plain.begin(), plain.begin() + 12)},
  };
  for (const auto& bad : cases) {
    std::vector<uint8_t> joined;
    EXPECT_FALSE(JoinTiffs({plain, bad.file}, &joined)) << bad.what;
  }
}

}  // namespace
