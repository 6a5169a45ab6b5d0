// The stand-in image buffers: every rule a module must keep is caught, every
// legal sequence passes without a word, and the layout sets the traps it is
// meant to set (padded bottom-up rows, fresh pixels not zero, large handles).
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "standin_controls.h"
#include "z32base.h"

namespace {

// 15 bytes of pixels a row, so every row carries one byte of padding.
const int32_t kWidth = 5;
const int32_t kHeight = 3;

// A missing message yields an empty string, so a search in it fails as an ordinary expectation and
// no unset characters are read.
std::string ViolationText(int32_t index) {
  char text[512];
  return z32tViolationText(index, text, sizeof text) ? text : "";
}

// The spelling has to match the one in the violation texts: upper case and padded to eight digits,
// so 0x1234567 becomes 0x01234567.
std::string HandleText(BufferHandle handle) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", handle);
  return text;
}

// Passing a record makes this more than a validity test: on a dead handle it counts as a
// violation, whereas a null record does not. Use it on live handles only, unless the violation is
// wanted.
BufferInfo InfoOf(BufferHandle handle) {
  BufferInfo info = {};
  EXPECT_NE(buf32GetInfo(handle, &info), 0);
  return info;
}

// A legal allocation like the image; 0 on failure.
BufferHandle AllocateLike(BufferHandle image) {
  // This makes two entries in the call log, a kOpGetInfo and then a kOpAlloc, which sequence
  // checks have to expect. The record's words 8 and 0 go back as the second and fifth arguments.
  BufferInfo info = InfoOf(image);
  BufferHandle handle = 0;
  buf32Alloc(&handle, info.hostWord8, info.width, info.height, info.hostWord0, 0);
  return handle;
}

// The image must hold some non-zero byte, or the final check fails. After WriteEveryPixel with 9,
// for example, the 15 pixels add up to 15 * 27 = 405.
void ReadEveryPixel(BufferHandle image) {
  unsigned sum = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t* pixel = buf32PointAddr(image, x, y);
      sum += pixel[0] + pixel[1] + pixel[2];
    }
  }
  EXPECT_GT(sum, 0u);
}

// An address is fetched for each pixel and just its three bytes are written, so the padding after
// the fifth pixel stays untouched and the unlock has nothing to report.
void WriteEveryPixel(BufferHandle image, uint8_t value) {
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) memset(buf32PointAddr(image, x, y), value, 3);
  }
}

// The result is dropped on purpose for the cases that expect a refusal: a lock that was refused
// shows up in the violation count, not here.
void LockFor(BufferHandle image, int32_t mode) {
  int32_t lockWord = 0;
  buf32Lock(image, mode, &lockWord);
}

struct ContractCase {
  const char* name;
  // Gets a fresh kWidth x kHeight image, unlocked, and leaves it freed.
  void (*run)(BufferHandle image);
  // The count must match exactly, so a case that triggers a second violation while cleaning up
  // fails as well. The clean-up steps in the table are chosen to be legal in the state the refusal
  // leaves behind.
  int32_t violations;
  const char* call;  // named by the violation's text
  bool namesImage;   // the text names the image's handle
};

const ContractCase kContractCases[] = {
    // Legal sequences: not a word.
    {"ReadLockReadsEveryPixel",
     [](BufferHandle image) {
       LockFor(image, kLockSource);
       ReadEveryPixel(image);
       buf32Unlock(image);
       buf32Free(image);
     },
     0, "", false},
    {"DestinationLockWritesPixelsAndRows",
     [](BufferHandle image) {
       LockFor(image, kLockDestination);
       WriteEveryPixel(image, 7);
       uint8_t row[kWidth * 3] = {1, 2, 3};
       for (int32_t y = 0; y < kHeight; ++y) EXPECT_NE(buf32Line(image, y, kLineWrite, row), 0);
       buf32Unlock(image);
       buf32Free(image);
     },
     0, "", false},
    {"WorkLockReadsAndWrites",
     [](BufferHandle image) {
       LockFor(image, kLockWork);
       ReadEveryPixel(image);
       WriteEveryPixel(image, 9);
       ReadEveryPixel(image);
       buf32Unlock(image);
       buf32Free(image);
     },
     0, "", false},
    {"LocksAgainAfterUnlock",
     [](BufferHandle image) {
       LockFor(image, kLockSource);
       buf32Unlock(image);
       LockFor(image, kLockDestination);
       WriteEveryPixel(image, 3);
       buf32Unlock(image);
       LockFor(image, kLockSource);
       ReadEveryPixel(image);
       buf32Unlock(image);
       buf32Free(image);
     },
     0, "", false},
    {"AllocatesLikeTheImage",
     [](BufferHandle image) {
       BufferInfo info = InfoOf(image);
       // The two words must differ, otherwise passing them in the wrong order could not be told
       // from passing them correctly.
       EXPECT_NE(info.hostWord0, info.hostWord8);
       BufferHandle copy = 0;
       EXPECT_NE(buf32Alloc(&copy, info.hostWord8, info.width, info.height, info.hostWord0, 0), 0);
       // Inside the lambda a failed ASSERT leaves only the lambda, so the checks in IsJudgedRight
       // still run after it.
       ASSERT_NE(copy, 0u);
       BufferInfo copyInfo = InfoOf(copy);
       EXPECT_EQ(copyInfo.bytesPerPixel, 3);
       EXPECT_EQ(copyInfo.width, kWidth);
       EXPECT_EQ(copyInfo.height, kHeight);
       EXPECT_EQ(copyInfo.byteSize, info.byteSize);
       buf32Free(copy);
       buf32Free(image);
     },
     0, "", false},
    {"ValidityTestOnDeadHandlesIsNoFault",
     [](BufferHandle image) {
       buf32Free(image);
       // With a null record the call merely asks whether the handle is live, which is allowed for
       // a freed handle, one not issued and 0 alike.
       EXPECT_EQ(buf32GetInfo(image, nullptr), 0);
       EXPECT_EQ(buf32GetInfo(image + 1, nullptr), 0);
       EXPECT_EQ(buf32GetInfo(0, nullptr), 0);
     },
     0, "", false},

    // Pixel access.
    {"PixelOfUnlockedBuffer",
     [](BufferHandle image) {
       buf32PointAddr(image, 0, 0);
       buf32Free(image);
     },
     1, "buf32PointAddr", true},
    {"PixelLeftOfRow",
     [](BufferHandle image) {
       LockFor(image, kLockSource);
       buf32PointAddr(image, -1, 0);
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32PointAddr", true},
    {"PixelRightOfRow",
     [](BufferHandle image) {
       LockFor(image, kLockSource);
       // Valid columns are 0 to kWidth - 1, so this is the first one past the end. In memory it
       // would be the padding byte, which makes it the mistake closest to looking harmless.
       buf32PointAddr(image, kWidth, 0);
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32PointAddr", true},
    {"PixelAboveFirstRow",
     [](BufferHandle image) {
       LockFor(image, kLockSource);
       buf32PointAddr(image, 0, -1);
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32PointAddr", true},
    {"PixelBelowLastRow",
     [](BufferHandle image) {
       LockFor(image, kLockSource);
       buf32PointAddr(image, 0, kHeight);
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32PointAddr", true},
    {"WriteUnderReadLock",
     [](BufferHandle image) {
       LockFor(image, kLockSource);
       // The address itself is legal under a read lock, so the write can be found only when the
       // unlock looks at the pixels. XOR with a non-zero value changes the byte whatever it held;
       // storing a fixed value might not.
       buf32PointAddr(image, 2, 1)[1] ^= 0x55;
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32Unlock", true},
    {"WriteThroughAddressKeptAfterUnlock",
     [](BufferHandle image) {
       LockFor(image, kLockDestination);
       uint8_t* kept = buf32PointAddr(image, 1, 1);
       buf32Unlock(image);
       // The buffer is unlocked by now, so the next call that can notice the change is the free,
       // and that is the call the text must name.
       kept[0] ^= 0x55;
       buf32Free(image);
     },
     1, "buf32Free", true},
    {"WriteIntoRowPadding",
     [](BufferHandle image) {
       LockFor(image, kLockDestination);
       // One pixel too far along the row: the padding byte.
       buf32PointAddr(image, kWidth - 1, 0)[3] = 0;
       // The lock permits writing pixels, but the last pixel starts at offset 12 and byte 3 of it
       // is offset 15, the sixteenth byte of the row. The unlock must report it although no
       // address asked for was out of range.
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32Unlock", true},

    // Rows.
    {"RowOfUnlockedBuffer",
     [](BufferHandle image) {
       uint8_t row[kWidth * 3] = {};
       EXPECT_EQ(buf32Line(image, 0, kLineWrite, row), 0);
       buf32Free(image);
     },
     1, "buf32Line", true},
    {"RowWithModeOtherThan2",
     [](BufferHandle image) {
       uint8_t row[kWidth * 3] = {};
       LockFor(image, kLockDestination);
       EXPECT_EQ(buf32Line(image, 0, 1, row), 0);
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32Line", true},
    {"RowOutsideBuffer",
     [](BufferHandle image) {
       uint8_t row[kWidth * 3] = {};
       LockFor(image, kLockDestination);
       EXPECT_EQ(buf32Line(image, kHeight, kLineWrite, row), 0);
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32Line", true},
    {"RowIntoReadLock",
     [](BufferHandle image) {
       uint8_t row[kWidth * 3] = {};
       LockFor(image, kLockSource);
       // A row write is refused at the call itself, unlike a pixel write under the same lock,
       // which goes through an address and surfaces at the unlock. The pixels stay as they were,
       // so the unlock adds no second violation.
       EXPECT_EQ(buf32Line(image, 0, kLineWrite, row), 0);
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32Line", true},

    // Locking.
    {"FreeOfLockedBuffer",
     [](BufferHandle image) {
       LockFor(image, kLockDestination);
       // The refusal leaves both the buffer and its lock in place, so the case still has to unlock
       // and free it; skipping that would trip the live and locked counts in TearDown.
       EXPECT_EQ(buf32Free(image), 0);
       EXPECT_NE(buf32GetInfo(image, nullptr), 0);  // refused: still there
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32Free", true},
    {"UnlockOfUnlockedBuffer",
     [](BufferHandle image) {
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32Unlock", true},
    {"LockOfLockedBuffer",
     [](BufferHandle image) {
       LockFor(image, kLockSource);
       // The second lock is refused and does not nest: the one unlock that follows releases the
       // first lock, and the free after it is legal.
       LockFor(image, kLockSource);
       buf32Unlock(image);
       buf32Free(image);
     },
     1, "buf32Lock", true},
    {"LockMode0",
     [](BufferHandle image) {
       // A refused mode leaves the image unlocked, so it is freed directly; an unlock here would
       // be a violation of its own and make the count 2.
       LockFor(image, 0);
       buf32Free(image);
     },
     1, "buf32Lock", true},
    {"LockMode4",
     [](BufferHandle image) {
       LockFor(image, 4);
       buf32Free(image);
     },
     1, "buf32Lock", true},

    // Dead and foreign handles.
    {"FreeTwice",
     [](BufferHandle image) {
       buf32Free(image);
       EXPECT_EQ(buf32Free(image), 0);
     },
     1, "buf32Free", true},
    {"LockAfterFree",
     [](BufferHandle image) {
       buf32Free(image);
       LockFor(image, kLockSource);
     },
     1, "buf32Lock", true},
    {"UnlockAfterFree",
     [](BufferHandle image) {
       buf32Free(image);
       buf32Unlock(image);
     },
     1, "buf32Unlock", true},
    {"PixelAfterFree",
     [](BufferHandle image) {
       buf32Free(image);
       buf32PointAddr(image, 0, 0);
     },
     1, "buf32PointAddr", true},
    {"RowAfterFree",
     [](BufferHandle image) {
       uint8_t row[kWidth * 3] = {};
       buf32Free(image);
       buf32Line(image, 0, kLineWrite, row);
     },
     1, "buf32Line", true},
    {"InfoRecordOfFreedBuffer",
     [](BufferHandle image) {
       BufferInfo info = {};
       buf32Free(image);
       EXPECT_EQ(buf32GetInfo(image, &info), 0);
     },
     1, "buf32GetInfo", true},
    {"HandleNeverIssued",
     [](BufferHandle image) {
       // The text names the handle that was passed, image + 1, and not the image, which is why the
       // last field of this case is false.
       LockFor(image + 1, kLockSource);
       buf32Free(image);
     },
     1, "buf32Lock", false},

    {"DisplayInfoWithoutRecord",
     [](BufferHandle image) {
       EXPECT_EQ(disp32GetDevInfo(nullptr), 0);
       buf32Free(image);
     },
     1, "disp32GetDevInfo", false},
};

// GoogleTest finds this overload by the argument's type and prints the case name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ContractCase& contractCase, std::ostream* out) { *out << contractCase.name; }

class BufferContract : public ::testing::TestWithParam<ContractCase> {
 protected:
  void SetUp() override {
    z32tResetLog();
    // The baseline is taken before the test makes its image, so TearDown can demand that exactly
    // this image, and whatever the case allocated, is gone again.
    liveBefore_ = z32tLiveBuffers();
  }
  void TearDown() override {
    EXPECT_EQ(z32tLiveBuffers(), liveBefore_) << "the case must free its image";
    EXPECT_EQ(z32tLockedBuffers(), 0);
  }
  int32_t liveBefore_ = 0;
};

TEST_P(BufferContract, IsJudgedRight) {
  const ContractCase& contractCase = GetParam();
  BufferHandle image = z32tNewImage(kWidth, kHeight);
  ASSERT_NE(image, 0u);
  contractCase.run(image);
  // Stopping on a wrong count keeps the checks below from judging the text of some other
  // violation, or of none.
  ASSERT_EQ(z32tViolations(), contractCase.violations);
  if (contractCase.violations == 0) return;
  std::string text = ViolationText(0);
  EXPECT_NE(text.find(contractCase.call), std::string::npos) << text;
  if (contractCase.namesImage) {
    // The image has been freed by the case, but its handle is used here merely as a number to
    // search for.
    EXPECT_NE(text.find(HandleText(image)), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferContract, ::testing::ValuesIn(kContractCases),
                         [](const ::testing::TestParamInfo<ContractCase>& info) {
                           // GoogleTest builds the test's name from this string, so case names
                           // must be unique and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// buf32Alloc takes back exactly word 8 as its 2nd argument, word 0 as its 5th
// and 0 as its 6th; anything else is refused and leaves the variable alone.
struct AllocWordsCase {
  const char* name;
  // Pointers to members let a case say which word of the image's record is passed in which place,
  // before any record exists; the test applies them to info with .* below.
  int32_t BufferInfo::*second;
  int32_t BufferInfo::*fifth;
  int32_t sixth;
  bool hasVariable;
};

TEST(BufferAllocWords, AnythingButTheImagesWordsIsRefused) {
  const AllocWordsCase kCases[] = {
      {"words swapped", &BufferInfo::hostWord0, &BufferInfo::hostWord8, 0, true},
      {"word 4 for word 8", &BufferInfo::hostWord4, &BufferInfo::hostWord0, 0, true},
      {"width for word 0", &BufferInfo::hostWord8, &BufferInfo::width, 0, true},
      {"last word not 0", &BufferInfo::hostWord8, &BufferInfo::hostWord0, 1, true},
      {"no variable", &BufferInfo::hostWord8, &BufferInfo::hostWord0, 0, false},
  };
  BufferHandle image = z32tNewImage(kWidth, kHeight);
  BufferInfo info = InfoOf(image);
  for (const AllocWordsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clearing the log lets each case expect exactly one violation. It does not free the image, so
    // the words read before the loop stay valid for all cases.
    z32tResetLog();
    BufferHandle handle = 0;
    EXPECT_EQ(buf32Alloc(c.hasVariable ? &handle : nullptr, info.*c.second, kWidth, kHeight,
                         info.*c.fifth, c.sixth),
              0);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(z32tViolations(), 1);
    EXPECT_NE(ViolationText(0).find("buf32Alloc"), std::string::npos);
  }
  buf32Free(image);
}

class BufferLayout : public ::testing::Test {
 protected:
  void SetUp() override { z32tResetLog(); }
  // Tests on this fixture may make legal calls only, since a single violation fails them here even
  // if their own checks pass.
  void TearDown() override { EXPECT_EQ(z32tViolations(), 0); }
};

// Rows are padded to a multiple of four bytes and the API's row y + 1 lies
// below row y in memory, so stepping through memory from a pixel address
// leaves the row the module meant.
TEST_F(BufferLayout, RowsArePaddedAndStoredBottomUp) {
  // The widths cover each possible amount of padding: 1 and 5 need one byte, 2 needs two, 3 and 7
  // need three, 4 and 40 none.
  const int32_t kWidths[] = {1, 2, 3, 4, 5, 7, 40};
  for (int32_t width : kWidths) {
    SCOPED_TRACE(width);
    BufferHandle image = z32tNewImage(width, 4);
    BufferInfo info = InfoOf(image);
    int32_t rowBytes = 3 * width;
    // The row length in memory follows from the total size. For width 5 the 15 pixel bytes are
    // padded to 16, so four rows take 64 bytes and 64 / 4 gives 16 back.
    int32_t stride = info.byteSize / info.height;
    EXPECT_EQ(info.byteSize % info.height, 0);
    EXPECT_EQ(stride % 4, 0);
    EXPECT_GE(stride, rowBytes);
    EXPECT_LT(stride, rowBytes + 4);
    LockFor(image, kLockSource);
    for (int32_t y = 0; y + 1 < info.height; ++y) {
      // The difference is positive because row y has the higher address. Rows stored top down
      // would give -stride and fail.
      EXPECT_EQ(buf32PointAddr(image, 0, y) - buf32PointAddr(image, 0, y + 1), stride);
    }
    // Within a row the pixels lie next to each other, so the last one starts three bytes before
    // the end of the pixel data: 12 for width 5.
    EXPECT_EQ(buf32PointAddr(image, width - 1, 0) - buf32PointAddr(image, 0, 0), rowBytes - 3);
    buf32Unlock(image);
    buf32Free(image);
  }
}

// Rows written by the host come back at the same y through pixel access, and
// rows written with buf32Line come back to the host at the same y.
TEST_F(BufferLayout, RowsAreWhereTheHostNamesThem) {
  const int32_t kRows = 7;
  BufferHandle image = z32tNewImage(kWidth, kRows);
  for (int32_t y = 0; y < kRows; ++y) {
    uint8_t row[kWidth * 3];
    // A row has 15 bytes and the step between rows is 16, so no value occurs twice in the image,
    // and the largest, 16 * 6 + 14 = 110, fits a byte. A misplaced row or channel therefore shows.
    for (int32_t i = 0; i < kWidth * 3; ++i) row[i] = static_cast<uint8_t>(16 * y + i);
    ASSERT_NE(z32tWriteRow(image, y, row), 0);
  }
  LockFor(image, kLockSource);
  for (int32_t y = 0; y < kRows; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t* pixel = buf32PointAddr(image, x, y);
      for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(pixel[c], 16 * y + 3 * x + c) << x << "," << y;
    }
  }
  buf32Unlock(image);

  LockFor(image, kLockDestination);
  uint8_t line[kWidth * 3];
  // The fill value 0xE1 is 225, above the pattern's largest value, so it cannot be mistaken for an
  // old row.
  memset(line, 0xE1, sizeof line);
  // Row 2 of 7 is off centre: counted from the wrong end it would be row 4, so a write that is
  // upside down lands where the check below sees it.
  buf32Line(image, 2, kLineWrite, line);
  buf32Unlock(image);
  for (int32_t y = 0; y < kRows; ++y) {
    uint8_t row[kWidth * 3];
    z32tReadRow(image, y, row);
    EXPECT_EQ(row[0], y == 2 ? 0xE1 : 16 * y) << y;
  }
  buf32Free(image);
}

TEST_F(BufferLayout, FreshPixelsAreNotZero) {
  BufferHandle image = z32tNewImage(kWidth, kHeight);
  // The allocation call is what is tested, not z32tNewImage: code that forgets to write some pixel
  // of its result must not get a plausible black one.
  BufferHandle fresh = AllocateLike(image);
  ASSERT_NE(fresh, 0u);
  LockFor(fresh, kLockSource);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t* pixel = buf32PointAddr(fresh, x, y);
      EXPECT_NE(pixel[0] | pixel[1] | pixel[2], 0) << x << "," << y;
    }
  }
  buf32Unlock(fresh);
  buf32Free(fresh);
  buf32Free(image);
}

TEST_F(BufferLayout, HandlesAreLargeAndNeverReused) {
  std::set<BufferHandle> seen;
  for (int32_t round = 0; round < 3; ++round) {
    BufferHandle image = z32tNewImage(2, 2);
    BufferHandle copy = AllocateLike(image);
    for (BufferHandle handle : {image, copy}) {
      // A handle above 0xFFFF does not survive being stored in 16 bits, so code that truncates one
      // cannot pass unnoticed.
      EXPECT_GT(handle, 0xFFFFu);
      // The handles of earlier rounds stay in the set after their buffers are freed, so one that
      // is handed out again makes the insert fail.
      EXPECT_TRUE(seen.insert(handle).second) << "handle issued twice: " << HandleText(handle);
    }
    buf32Free(copy);
    buf32Free(image);
  }
  // The null record matters: asking with a record about freed handles would be a violation, which
  // TearDown does not accept.
  for (BufferHandle handle : seen) EXPECT_EQ(buf32GetInfo(handle, nullptr), 0);
}

// With split rows each row's halves lie apart: every pixel is still where
// the host names it, but stepping from the last pixel of the first half to
// its neighbour lands in a guard, which the unlock reports.
TEST(BufferSplitRows, PixelsStayPutAndArithmeticIsCaught) {
  z32tResetLog();
  // The switch is set before the images are made and survives the z32tResetLog at the end of each
  // round, as the next width expects split rows again. That is also why the test has to switch it
  // off itself at the end.
  z32tSplitRows(1);
  for (int32_t width : {2, 3, 5, 40}) {
    SCOPED_TRACE(width);
    BufferHandle image = z32tNewImage(width, 3);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t y = 0; y < 3; ++y) {
      // For width 40 the values pass 255 and wrap, for example 2 * 100 + 119 = 319 is stored as
      // 63; the comparison below casts in the same way.
      for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(y * 100 + i);
      z32tWriteRow(image, y, row.data());
    }
    LockFor(image, kLockWork);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        EXPECT_EQ(buf32PointAddr(image, x, y)[1], static_cast<uint8_t>(y * 100 + 3 * x + 1));
      }
    }
    // Integer division puts the odd pixel in the second half: width 5 splits into 2 and 3. The
    // smallest width is 2, so split - 1 is at least 0 and both halves have a pixel.
    const int32_t split = width / 2;
    uint8_t* last = buf32PointAddr(image, split - 1, 1);
    EXPECT_NE(buf32PointAddr(image, split, 1), last + 3) << "the halves lie apart";
    // Up to here just legal addresses were asked for. The work lock also allows writing, so the
    // one violation after the unlock can come only from the bytes changed in the guard.
    EXPECT_EQ(z32tViolations(), 0);
    memset(last + 3, 0x5A, 3);  // what x + 1 by address arithmetic would write
    buf32Unlock(image);
    EXPECT_EQ(z32tViolations(), 1);
    buf32Free(image);
    z32tResetLog();
  }
  z32tSplitRows(0);
}

// The lean mode checks no pixel access; both modes count every call.
TEST(BufferLeanMode, ChecksNoAccessAndCountsCalls) {
  // Lean comes first and 0 last, so the loop ends with the access checks on again for the tests
  // that follow.
  for (int32_t lean : {1, 0}) {
    z32tResetLog();
    z32tSetLean(lean);
    BufferHandle image = z32tNewImage(kWidth, kHeight);
    buf32PointAddr(image, 1, 1);  // not locked
    buf32PointAddr(image, 2, 2);
    // Both calls count even where they are refused, so the counter does not depend on the mode;
    // only the number of violations does.
    EXPECT_EQ(z32tPointAddrCalls(), 2) << lean;
    EXPECT_EQ(z32tViolations(), lean ? 0 : 2) << lean;
    buf32Free(image);
  }
  z32tResetLog();
  EXPECT_EQ(z32tPointAddrCalls(), 0);
}

// A refused pixel address points where writing harms no buffer.
TEST(BufferScratch, RefusedPixelAddressLeavesImagesAlone) {
  z32tResetLog();
  BufferHandle image = z32tNewImage(kWidth, kHeight);
  std::vector<uint8_t> before(kWidth * 3 * kHeight), after(before.size());
  for (int32_t y = 0; y < kHeight; ++y) z32tReadRow(image, y, &before[y * kWidth * 3]);
  // A work lock allows reading and writing, which leaves the position outside the image as the
  // sole violation expected below.
  LockFor(image, kLockWork);
  // Column kWidth and row kHeight are both one too far. The address returned must still take a
  // full row of 15 bytes, so the place it points to has to be at least that long.
  memset(buf32PointAddr(image, kWidth, kHeight), 0, 3 * kWidth);
  buf32Unlock(image);
  for (int32_t y = 0; y < kHeight; ++y) z32tReadRow(image, y, &after[y * kWidth * 3]);
  EXPECT_EQ(before, after);
  EXPECT_EQ(z32tViolations(), 1);
  buf32Free(image);
}

// z32tFailAllocAt(k): only the kth allocation from now fails, quietly, and
// leaves a variable preset to 0 at 0.
TEST(BufferFaults, OnlyTheKthAllocationFails) {
  const int32_t kArmed[] = {0, 1, 3};
  for (int32_t k : kArmed) {
    SCOPED_TRACE(k);
    z32tResetLog();
    BufferHandle image = z32tNewImage(kWidth, kHeight);
    // The image is made before arming, so the count begins with the first AllocateLike. With k = 3
    // the first two succeed, the third leaves 0 and the fourth succeeds again.
    z32tFailAllocAt(k);
    for (int32_t n = 1; n <= 4; ++n) {
      BufferHandle handle = AllocateLike(image);
      if (n == k) {
        EXPECT_EQ(handle, 0u) << n;
      } else {
        EXPECT_NE(handle, 0u) << n;
        buf32Free(handle);
      }
    }
    // An armed failure is no mistake of the caller, so it must leave no violation behind.
    EXPECT_EQ(z32tViolations(), 0);
    buf32Free(image);
  }
}

TEST(BufferFaults, ResetDisarms) {
  BufferHandle image = z32tNewImage(kWidth, kHeight);
  z32tFailAllocAt(1);
  // The failure was armed for the very next allocation, so the one below can succeed only if the
  // reset cancelled it.
  z32tResetLog();
  BufferHandle handle = AllocateLike(image);
  EXPECT_NE(handle, 0u);
  buf32Free(handle);
  buf32Free(image);
}

// The call log holds what the module did, in order, for sequence checks.
TEST(BufferCallLog, RecordsTheSequence) {
  BufferHandle image = z32tNewImage(kWidth, kHeight);
  // The reset comes after the image is made, so the log starts with the calls of AllocateLike.
  z32tResetLog();
  BufferHandle copy = AllocateLike(image);
  LockFor(copy, kLockDestination);
  uint8_t row[kWidth * 3] = {};
  buf32Line(copy, 1, kLineWrite, row);
  buf32Unlock(copy);
  buf32GetInfo(copy, nullptr);
  buf32Free(copy);
  // The third field depends on the operation: 1 or 0 for a kOpGetInfo with or without a record,
  // the mode for a lock, the row for a line, and 0 for the others here.
  const StandinBufferCall kExpected[] = {
      {kOpGetInfo, image, 1}, {kOpAlloc, copy, 0},  {kOpLock, copy, kLockDestination},
      {kOpLine, copy, 1},     {kOpUnlock, copy, 0}, {kOpGetInfo, copy, 0},
      {kOpFree, copy, 0},
  };
  // A different count must end the test, because the loop below runs to the log's count and would
  // otherwise index past kExpected.
  ASSERT_EQ(z32tCallCount(), static_cast<int32_t>(sizeof kExpected / sizeof kExpected[0]));
  for (int32_t i = 0; i < z32tCallCount(); ++i) {
    StandinBufferCall call = {};
    ASSERT_NE(z32tCall(i, &call), 0);
    EXPECT_EQ(call.op, kExpected[i].op) << i;
    EXPECT_EQ(call.handle, kExpected[i].handle) << i;
    EXPECT_EQ(call.argument, kExpected[i].argument) << i;
  }
  buf32Free(image);
}

// The display record: word 0 is the kind, not kDisplayKindRepaint unless a
// test asks; the record is kDisplayRecordBytes long and nothing beyond it is
// touched.
TEST(DisplayInfo, KindIsScriptableAndRecordStaysInBounds) {
  z32tResetLog();
  // The 40 extra bytes serve as a guard area: filled with 0xAB beforehand, they reveal a write
  // beyond the record.
  uint8_t bytes[kDisplayRecordBytes + 40];
  memset(bytes, 0xAB, sizeof bytes);
  auto* record = reinterpret_cast<DisplayRecord*>(bytes);
  ASSERT_NE(disp32GetDevInfo(record), 0);
  EXPECT_NE(record->kind, kDisplayKindRepaint);
  for (size_t i = kDisplayRecordBytes; i < sizeof bytes; ++i) ASSERT_EQ(bytes[i], 0xAB) << i;

  z32tSetDisplayKind(kDisplayKindRepaint);
  disp32GetDevInfo(record);
  EXPECT_EQ(record->kind, kDisplayKindRepaint);

  // The kind set above lasts until this reset, which brings back the default, so a test that asked
  // for the repaint kind does not pass it on to one that starts with a reset.
  z32tResetLog();
  disp32GetDevInfo(record);
  EXPECT_NE(record->kind, kDisplayKindRepaint);
}

}  // namespace
