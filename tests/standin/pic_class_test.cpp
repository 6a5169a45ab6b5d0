// The host's preview control: the display copy it makes (size, contents),
// the record it keeps for the dialog, what it refuses, what it hands back
// to the host, and that none of its buffer work looks like the module's.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <vector>

#include "preview_control.h"
#include "standin_controls.h"
#include "z32base.h"

namespace {

const int kSourceId = 205;
const int kResultId = 206;

// Pixel (x, y) of a test image: every channel different, so a block mean
// and a swapped channel both show.
uint8_t PatternByte(int32_t x, int32_t y, int c) {
  // The cast keeps the low eight bits, so large coordinates wrap: (1, 2) in channel 1 gives 20 +
  // 14 + 3 = 37, while (13, 0) in channel 0 gives 260, stored as 4. Expected values must come from
  // this function, not from the bare formula.
  return static_cast<uint8_t>(x * 20 + y * 7 + c * 3);
}

BufferHandle MakeImage(int32_t width, int32_t height) {
  BufferHandle image = z32tNewImage(width, height);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < height; y++) {
    for (int32_t x = 0; x < width; x++) {
      for (int c = 0; c < 3; c++) row[x * 3 + c] = PatternByte(x, y, c);
    }
    z32tWriteRow(image, y, row.data());
  }
  return image;
}

// The rows are packed without padding, whatever the buffer's own layout is, so channel c of pixel
// (x, y) sits at (y * width + x) * 3 + c in the result.
std::vector<uint8_t> ReadImage(BufferHandle image, int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  for (int32_t y = 0; y < height; y++) {
    EXPECT_TRUE(z32tReadRow(image, y, &pixels[static_cast<size_t>(y) * width * 3]));
  }
  return pixels;
}

// A row read doubles as the test for life. The local row holds 4096 pixels, which is the widest
// image that may be passed. Tests call this on freed handles and still expect no violations
// afterwards, so the probe must stay one that logs nothing.
bool IsLive(BufferHandle image) {
  uint8_t row[3 * 4096];
  return z32tReadRow(image, 0, row) != 0;
}

// The first window word of a pane points to its record of 32-bit words. The tests read the copy's
// handle in word 1, its size in 2 and 3, the given image in 6, that image's size in 7 and 8, and
// the display word in 9.
const int32_t* DataOf(HWND control) {
  return reinterpret_cast<const int32_t*>(GetWindowLongPtrA(control, 0));
}

// The record can live on the stack because SendMessageA returns only after the control has handled
// the message. The result is 1 for an image taken and 0 for one refused.
LRESULT Give(HWND control, BufferHandle image, int32_t displayWord = 0) {
  PreviewImageRecord record = {image, 0, displayWord};
  return SendMessageA(control, kPreviewSetImage, reinterpret_cast<WPARAM>(&record), 0);
}

class PicClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(z32tPrepareDialogHost(), 1);
    // Buffers still held from earlier panes are released before the baseline count is taken,
    // otherwise a later release would pull the live count below liveAtStart_.
    z32tReleasePreviewBuffers();
    z32tResetLog();
    liveAtStart_ = z32tLiveBuffers();
    parent_ = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    // Destroying the parent destroys its child panes too, and their copies with them, so a test
    // may leave panes open; the images held for the host are released after that.
    DestroyWindow(parent_);
    z32tReleasePreviewBuffers();
  }
  // A pane whose client area is width x height (no border).
  HWND MakePane(int id, const char* text, int32_t width, int32_t height) {
    // For a child window the menu argument carries the control id. The id decides whether given
    // images are later handed back to the host, and it is word 0 of a preview log entry.
    HWND pane =
        CreateWindowExA(0, "PicClass", text, WS_CHILD | WS_VISIBLE, 0, 0, width, height, parent_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(pane, nullptr);
    return pane;
  }
  HWND parent_ = nullptr;
  int32_t liveAtStart_ = 0;
};

TEST_F(PicClassTest, PreparesTheClassesOnceAndAgain) {
  // SetUp has already prepared the classes once, so this is a repeated call, which must report
  // success as well.
  EXPECT_EQ(z32tPrepareDialogHost(), 1);
  WNDCLASSA info;
  EXPECT_TRUE(GetClassInfoA(nullptr, "PicClass", &info));
  EXPECT_GE(info.cbWndExtra, 4);
  EXPECT_TRUE(info.style & CS_GLOBALCLASS);
  EXPECT_TRUE(GetClassInfoA(nullptr, TRACKBAR_CLASSA, &info));
  EXPECT_TRUE(GetClassInfoA(nullptr, UPDOWN_CLASSA, &info));
}

struct CopySizeCase {
  const char* name;
  int32_t width, height;          // the image given
  int32_t paneWidth, paneHeight;  // the client area
  int32_t copyWidth, copyHeight;
};

// The smaller of the two scales wins. For 400 x 100 in 120 x 90 that is 120 / 400 = 0.3, giving
// 120 x 30. Fractions are dropped, so 100 x 400 gives 22.5 and thus 22 columns, but a side does
// not fall below 1: 1000 x 2 would give 0.24 rows and keeps one.
const CopySizeCase kCopySizeCases[] = {
    {"WideLargeFillsTheWidth", 400, 100, 120, 90, 120, 30},
    {"TallLargeFillsTheHeight", 100, 400, 120, 90, 22, 90},
    {"WiderThanThePaneOnly", 200, 50, 120, 90, 120, 30},
    {"SmallIsNotEnlarged", 40, 23, 120, 90, 40, 23},
    {"ExactFitStays", 120, 90, 120, 90, 120, 90},
    {"OnePixel", 1, 1, 120, 90, 1, 1},
    {"ThinKeepsOneRow", 1000, 2, 120, 90, 120, 1},
};

TEST_F(PicClassTest, DisplayCopyFitsThePaneWithTheAspectKept) {
  for (const CopySizeCase& c : kCopySizeCases) {
    SCOPED_TRACE(c.name);
    HWND pane = MakePane(kResultId, "", c.paneWidth, c.paneHeight);
    BufferHandle image = MakeImage(c.width, c.height);
    EXPECT_EQ(Give(pane, image, 77), 1);
    const int32_t* data = DataOf(pane);
    ASSERT_NE(data, nullptr);
    BufferHandle copy = static_cast<BufferHandle>(data[1]);
    EXPECT_NE(copy, 0u);
    EXPECT_NE(copy, image);
    EXPECT_EQ(data[2], c.copyWidth);
    EXPECT_EQ(data[3], c.copyHeight);
    EXPECT_EQ(data[6], static_cast<int32_t>(image));
    EXPECT_EQ(data[7], c.width);
    EXPECT_EQ(data[8], c.height);
    EXPECT_EQ(data[9], 77);
    BufferInfo info = {};
    // The size is checked a second time on the buffer itself, since the record's words could be
    // right while the copy was allocated with another size.
    ASSERT_TRUE(buf32GetInfo(copy, &info));
    EXPECT_EQ(info.width, c.copyWidth);
    EXPECT_EQ(info.height, c.copyHeight);
    DestroyWindow(pane);
    EXPECT_FALSE(IsLive(copy));
  }
}

struct AverageCase {
  const char* name;
  int32_t width, height, paneWidth, paneHeight;
};

// Blocks of equal size (6 x 4 into 3 x 2) and of unequal size (5 x 2 into
// 2 x 1: columns 0-1 and 2-4, both rows).
const AverageCase kAverageCases[] = {
    {"EqualBlocks", 6, 4, 3, 2},
    {"UnequalBlocks", 5, 2, 2, 1},
};

TEST_F(PicClassTest, DisplayCopyIsTheAreaAverage) {
  for (const AverageCase& c : kAverageCases) {
    SCOPED_TRACE(c.name);
    HWND pane = MakePane(kResultId, "", c.paneWidth, c.paneHeight);
    ASSERT_EQ(Give(pane, MakeImage(c.width, c.height)), 1);
    const int32_t* data = DataOf(pane);
    // The block bounds below are computed from the pane size, so they hold only if the copy fills
    // the pane exactly; any other size ends the test here.
    ASSERT_EQ(data[2], c.paneWidth);
    ASSERT_EQ(data[3], c.paneHeight);
    std::vector<uint8_t> copy =
        ReadImage(static_cast<BufferHandle>(data[1]), c.paneWidth, c.paneHeight);
    for (int32_t y = 0; y < c.paneHeight; y++) {
      for (int32_t x = 0; x < c.paneWidth; x++) {
        // Each block ends where the next one begins, with the end excluded, so no source column or
        // row is skipped or counted twice even when the division leaves a remainder.
        int32_t x0 = x * c.width / c.paneWidth, x1 = (x + 1) * c.width / c.paneWidth;
        int32_t y0 = y * c.height / c.paneHeight, y1 = (y + 1) * c.height / c.paneHeight;
        for (int ch = 0; ch < 3; ch++) {
          int sum = 0;
          for (int32_t sy = y0; sy < y1; sy++) {
            for (int32_t sx = x0; sx < x1; sx++) sum += PatternByte(sx, sy, ch);
          }
          int count = (x1 - x0) * (y1 - y0);
          // Adding half the count rounds to nearest. In UnequalBlocks the first pixel's channel 0
          // averages 0, 20, 7 and 27: the sum is 54, and (54 + 2) / 4 gives 14 where plain
          // division would give 13.
          EXPECT_EQ(copy[(y * c.paneWidth + x) * 3 + ch], (sum + count / 2) / count)
              << "pixel " << x << ", " << y << " channel " << ch;
        }
      }
    }
  }
}

TEST_F(PicClassTest, PaintsTheCopyCentredOverTheButtonFace) {
  // 4 x 1 of one colour in a 40 x 40 pane: shown 40 x 10 in rows 15 to 24.
  HWND pane = MakePane(kResultId, "", 40, 40);
  // The display copy of so small an image stays 4 x 1; the enlargement by 10 happens in painting.
  // The three channel values differ, so red and blue exchanged on the way to the screen would fail
  // the colour checks.
  BufferHandle image = z32tNewImage(4, 1);
  const uint8_t rgb[12] = {200, 100, 30, 200, 100, 30, 200, 100, 30, 200, 100, 30};
  z32tWriteRow(image, 0, rgb);
  ASSERT_EQ(Give(pane, image), 1);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is made to match the screen, not dc: a new memory DC holds a monochrome bitmap, and
  // one made to match it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageA(pane, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  EXPECT_EQ(GetPixel(dc, 20, 20), RGB(200, 100, 30));
  // This and the next check take opposite corners of the painted area, so a picture shifted or too
  // small by a pixel is noticed.
  EXPECT_EQ(GetPixel(dc, 0, 15), RGB(200, 100, 30));
  EXPECT_EQ(GetPixel(dc, 39, 24), RGB(200, 100, 30));
  EXPECT_EQ(GetPixel(dc, 20, 5), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetPixel(dc, 20, 35), GetSysColor(COLOR_BTNFACE));
  // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes back
  // in first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST_F(PicClassTest, ANewImageReplacesTheCopy) {
  HWND pane = MakePane(kSourceId, "1", 50, 50);
  BufferHandle first = MakeImage(100, 100), second = MakeImage(20, 10);
  ASSERT_EQ(Give(pane, first), 1);
  // The handle is taken out now because the next image overwrites this word of the record.
  BufferHandle firstCopy = static_cast<BufferHandle>(DataOf(pane)[1]);
  ASSERT_EQ(Give(pane, second, 5), 1);
  const int32_t* data = DataOf(pane);
  EXPECT_FALSE(IsLive(firstCopy));
  EXPECT_TRUE(IsLive(static_cast<BufferHandle>(data[1])));
  EXPECT_EQ(data[6], static_cast<int32_t>(second));
  EXPECT_EQ(data[9], 5);
  // Given its own copy, the control copies it before letting it go.
  BufferHandle copy = static_cast<BufferHandle>(data[1]);
  ASSERT_EQ(Give(pane, copy), 1);
  EXPECT_TRUE(IsLive(static_cast<BufferHandle>(DataOf(pane)[1])));
  EXPECT_FALSE(IsLive(copy));
}

TEST_F(PicClassTest, AHandleOfNoLiveBufferIsAViolationAndChangesNothing) {
  HWND pane = MakePane(kResultId, "", 50, 50);
  BufferHandle image = MakeImage(10, 10), freed = MakeImage(10, 10);
  ASSERT_EQ(Give(pane, image), 1);
  buf32Free(freed);
  // This clears the entry made by the good image, so entry 0 of the preview log and violation 0
  // both belong to the first refused handle.
  z32tResetLog();
  std::vector<int32_t> before(DataOf(pane), DataOf(pane) + kPreviewDataWords);
  const BufferHandle kBad[] = {freed, 0x1234567u, 0};
  for (BufferHandle bad : kBad) EXPECT_EQ(Give(pane, bad), 0);
  std::vector<int32_t> after(DataOf(pane), DataOf(pane) + kPreviewDataWords);
  EXPECT_EQ(after, before);
  EXPECT_EQ(z32tViolations(), 3);
  char text[512];
  ASSERT_TRUE(z32tViolationText(0, text, sizeof text));
  EXPECT_NE(strstr(text, "no live buffer"), nullptr) << text;
  EXPECT_TRUE(IsLive(static_cast<BufferHandle>(before[1])));
  // The log keeps every message, refused ones with no copy.
  ASSERT_EQ(z32tPreviewImageCount(), 3);
  int32_t entry[4];
  ASSERT_TRUE(z32tPreviewImage(0, entry));
  EXPECT_EQ(entry[0], kResultId);
  EXPECT_EQ(entry[1], static_cast<int32_t>(freed));
  EXPECT_EQ(entry[3], 0);
}

TEST_F(PicClassTest, ResultPaneImagesGoBackToTheHostAndSourceImagesStay) {
  HWND source = MakePane(kSourceId, "1", 80, 80);
  HWND result = MakePane(kResultId, "", 80, 80);
  BufferHandle picture = MakeImage(200, 100);
  BufferHandle results[3] = {MakeImage(80, 40), MakeImage(80, 40), MakeImage(80, 40)};
  ASSERT_EQ(Give(source, picture), 1);
  for (BufferHandle image : results) ASSERT_EQ(Give(result, image), 1);
  // The host's list now has four entries for three images. One is a duplicate and results[2] is
  // freed by hand below, which leaves the two that the release reports.
  ASSERT_EQ(Give(result, results[0]), 1);  // given twice, freed once
  buf32Free(results[2]);                   // gone already: not counted
  DestroyWindow(result);
  DestroyWindow(source);
  EXPECT_EQ(z32tReleasePreviewBuffers(), 2);
  EXPECT_FALSE(IsLive(results[0]));
  EXPECT_FALSE(IsLive(results[1]));
  EXPECT_TRUE(IsLive(picture));
  EXPECT_EQ(z32tReleasePreviewBuffers(), 0);
  buf32Free(picture);
  EXPECT_EQ(z32tLiveBuffers(), liveAtStart_);
  EXPECT_EQ(z32tViolations(), 0);
}

TEST_F(PicClassTest, TheControlsBufferWorkIsNotTheModules) {
  HWND source = MakePane(kSourceId, "1", 80, 80);
  HWND result = MakePane(kResultId, "", 60, 60);
  BufferHandle picture = MakeImage(300, 200), rendered = MakeImage(80, 53);
  z32tResetLog();
  // The failure is armed before the panes make their copies. If those allocations counted, the
  // first copy would fail; instead it must still be pending for the buf32Alloc further down.
  z32tFailAllocAt(1);
  ASSERT_EQ(Give(source, picture), 1);
  ASSERT_EQ(Give(result, rendered, 9), 1);
  EXPECT_EQ(z32tLiveBuffers(), liveAtStart_ + 4);  // two images, two copies
  // Every entry of the preview log, none of the module's call log.
  const int32_t kExpected[2][4] = {
      {kSourceId, static_cast<int32_t>(picture), 0, DataOf(source)[1]},
      {kResultId, static_cast<int32_t>(rendered), 9, DataOf(result)[1]},
  };
  ASSERT_EQ(z32tPreviewImageCount(), 2);
  for (int i = 0; i < 2; i++) {
    int32_t entry[4];
    ASSERT_TRUE(z32tPreviewImage(i, entry));
    for (int w = 0; w < 4; w++) EXPECT_EQ(entry[w], kExpected[i][w]) << i << ", word " << w;
  }
  DestroyWindow(result);
  DestroyWindow(source);
  // This count has to be read before the buf32GetInfo and buf32Alloc calls below, which are calls
  // of the module's kind and enter the log.
  EXPECT_EQ(z32tCallCount(), 0);
  EXPECT_EQ(z32tLiveBuffers(), liveAtStart_ + 2);  // copies gone with the windows
  // The armed failure still waits for the module's first allocation.
  BufferInfo info = {};
  ASSERT_TRUE(buf32GetInfo(picture, &info));
  BufferHandle handle = 0;
  EXPECT_EQ(buf32Alloc(&handle, info.hostWord8, 4, 4, info.hostWord0, 0), 0);
  z32tResetLog();
  EXPECT_EQ(z32tPreviewImageCount(), 0);
  // Clearing the log forgets the preview entries but not the images owed to the host: rendered is
  // still released here, while picture, given to the source pane, is left for the test to free.
  EXPECT_EQ(z32tReleasePreviewBuffers(), 1);
  buf32Free(picture);
  EXPECT_EQ(z32tViolations(), 0);
}

}  // namespace
