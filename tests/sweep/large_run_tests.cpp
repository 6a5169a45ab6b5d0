// One run of a 48-megapixel picture through the module: progress rises
// strictly to progressEnd, and the process takes no more memory than the
// four picture buffers and a little.
#include "sweep_harness.h"

#include <psapi.h>

namespace {

using LargeRun = ModuleTest;

// The peak working set: Wine keeps it as the kernel reports it; its peak of
// private bytes does not follow the process.
SIZE_T PeakMemory() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakWorkingSetSize;
}

TEST_F(LargeRun, EightThousandBySixThousand) {
  const int32_t width = 8000, height = 6000;
  BufferHandle source = z32tNewImage(width, height);
  ASSERT_NE(source, 0u);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<uint8_t>((i * 7 + y * 13) ^ (i / 97));
    z32tWriteRow(source, y, row.data());
  }
  const SIZE_T before = PeakMemory();
  BufferHandle destination = 0;
  HostCallbackRecord record = Record(0, 1000000, 1);
  const DWORD started = GetTickCount();
  ASSERT_EQ(RunDirect(source, &destination, &record), 1);
  const DWORD took = GetTickCount() - started;
  const SIZE_T peak = PeakMemory();

  ASSERT_GE(host.notices.size(), 3u);
  EXPECT_EQ(host.notices.front(), (Notice{kProgressBegin, 0}));
  EXPECT_EQ(host.notices.back(), (Notice{kProgressEnd, 1000000}));
  int32_t last = 0;
  for (size_t i = 1; i + 1 < host.notices.size(); ++i) {
    ASSERT_EQ(host.notices[i].code, kProgressStep);
    ASSERT_GT(host.notices[i].value, last) << "notice " << i;
    last = host.notices[i].value;
  }
  EXPECT_EQ(last, 1000000) << "the last step reaches the end of the range";
  EXPECT_EQ(c32tEscPolls(), 7 * height);

  // Destination, stroke and mask buffers (the source was there before; the
  // stand-in pads rows to four bytes), and less than one byte a pixel more.
  const double buffer = double((width * 3 + 3) / 4 * 4) * height;
  const double grown = double(peak) - double(before);
  printf(
      "8000 x 6000: %lu ms, peak working set %.1f MB (%.1f MB more during the run, "
      "three picture buffers are %.1f MB)\n",
      static_cast<unsigned long>(took), peak / 1048576.0, grown / 1048576.0,
      3 * buffer / 1048576.0);
  EXPECT_LE(grown, 3 * buffer + 32.0 * 1048576) << "memory beyond the picture buffers";
  FreePicture(&destination);
  FreePicture(&source);
}

}  // namespace

namespace {

// A picture one row high and 25 million pixels wide: its buffers fit the
// host, but the engine's own rows at stroke length 10 (181 bytes a column)
// pass 4 GB. The run fails as out of memory, without a begin notice, instead
// of allocating what the size wrapped to in 32 bits and writing past it.
TEST_F(LargeRun, RowsTooWideForTheAddressSpaceAreOutOfMemory) {
  const int32_t width = 25000000;
  BufferHandle source = z32tNewImage(width, 1);
  ASSERT_NE(source, 0u);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3, 0x80);
  z32tWriteRow(source, 0, row.data());
  BufferHandle destination = 0;
  HostCallbackRecord record = Record(0, 100, 1);
  CharcoalParams params = {5, 10, 50};
  EXPECT_EQ(RunDirect(source, &destination, &record, &params), 0);
  EXPECT_EQ(Errors(), kEngineFailure(1001));
  EXPECT_EQ(host.notices, (std::vector<Notice>{{kProgressEnd, 100}}));
  EXPECT_EQ(destination, 0u);
  FreePicture(&source);
}

}  // namespace
