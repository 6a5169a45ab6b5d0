// Runs through the module's exports: the progress protocol, the frame split,
// Esc, allocation failures and what is released after a failure.
#include "module_harness.h"

namespace {

using Runs = ModuleTest;

// Step notices of one run: after counted row r of rows, floor(r * range / rows).
std::vector<Notice> ExpectedProgress(int32_t start, int32_t end, int32_t rows) {
  // The begin notice carries the start itself, so steps are counted from values above it.
  std::vector<Notice> notices = {{kProgressBegin, start}};
  int32_t last = start;
  for (int32_t r = 1; r <= rows; ++r) {
    // The product is taken in 64 bits before the division, so r times the range cannot overflow.
    // With 0..100 over 350 rows, row 3 gives 300 / 350 = 0 and row 4 gives 400 / 350 = 1, so the
    // first step comes after row 4.
    const int32_t value =
        start + static_cast<int32_t>(static_cast<int64_t>(r) * (end - start) / rows);
    // Rows that do not raise the value add no notice, so steps rise strictly. In a falling range
    // such as 100..67 no value exceeds the start, which leaves just the begin and end notices.
    if (value > last) notices.push_back({kProgressStep, last = value});
  }
  notices.push_back({kProgressEnd, end});
  return notices;
}

TEST_F(Runs, ProgressOfTheHundredByFiftyExample) {
  // 300-byte rows: the stand-in pads nothing, so the size is rows x row size.
  BufferHandle source = NewPicture(100, 50);
  BufferHandle destination = 0;
  HostCallbackRecord record = Record(0, 100, 1);
  ASSERT_EQ(RunDirect(source, &destination, &record), 1);
  // 50 picture rows with 7 counted rows each make 350.
  const std::vector<Notice> expected = ExpectedProgress(0, 100, 350);
  // One begin, 100 steps and one end. Each row adds 100 / 350, less than 1, so no whole value from
  // 1 to 100 is skipped.
  ASSERT_EQ(expected.size(), 102u);
  EXPECT_EQ(expected[1], (Notice{kProgressStep, 1}));
  EXPECT_EQ(host.notices, expected);
  for (uint32_t data : host.noticeData) EXPECT_EQ(data, 0xC0FFEEu);
  EXPECT_EQ(c32tEscPolls(), 350) << "one poll after every counted row";
  FreePicture(&destination);
  FreePicture(&source);
}

TEST_F(Runs, FramesShareTheProgressRange) {
  struct Case {
    int32_t start, end, frames;
    std::vector<std::pair<int32_t, int32_t>> ranges;
  };
  // Each frame but the last gets range / frames, cut towards zero, and the last runs to the exact
  // end. So 0..100 over 3 moves by 33 and the last frame takes 34; 0..2 over 3 moves by 0 and the
  // last frame takes the whole range; 100..0 moves by -33. The widest span, 4294967295 / 2 =
  // 2147483647, puts the border at -1.
  const Case cases[] = {
      {0, 100, 3, {{0, 33}, {33, 66}, {66, 100}}},
      {0, 99, 2, {{0, 49}, {49, 99}}},
      {0, 2, 3, {{0, 0}, {0, 0}, {0, 2}}},
      {100, 0, 3, {{100, 67}, {67, 34}, {34, 0}}},
      {INT32_MIN, INT32_MAX, 2, {{INT32_MIN, -1}, {-1, INT32_MAX}}},  // the span needs 33 bits
  };
  for (const Case& c : cases) {
    host = HostScript{};
    host.frameCount = c.frames;
    // The destinations get their full size up front because the host's frame entries keep pointers
    // to the elements; growing the vector later could move them.
    std::vector<BufferHandle> sources, destinations(static_cast<size_t>(c.frames), 0);
    for (int32_t i = 0; i < c.frames; ++i) {
      sources.push_back(NewPicture(20, 7));
      host.frames.push_back({sources.back(), i, &destinations[static_cast<size_t>(i)]});
    }
    BufferHandle source = NewPicture(20, 7), destination = 0;
    HostCallbackRecord record = Record(c.start, c.end);
    ASSERT_EQ(RunDirect(source, &destination, &record), 1);
    // Each frame begins and ends at the edges of its share of the range.
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (const Notice& n : host.notices) {
      // A begin notice opens a range with its end still set to its start; the next end notice
      // fills in the real end.
      if (n.code == kProgressBegin) ranges.push_back({n.value, n.value});
      // A run that fails before its begin notice sends an end notice alone, and back() on an empty
      // vector would be undefined.
      if (n.code == kProgressEnd && !ranges.empty()) ranges.back().second = n.value;
    }
    EXPECT_EQ(ranges, c.ranges) << c.start << ".." << c.end << " over " << c.frames;
    // Within its share each frame steps as a single run would (7 x 7 counted rows).
    if (c.start != INT32_MIN) {
      // The INT32_MIN case stays out because ExpectedProgress subtracts start from end in 32 bits,
      // and that span does not fit.
      std::vector<Notice> expected;
      for (const auto& range : c.ranges) {
        const std::vector<Notice> frame = ExpectedProgress(range.first, range.second, 7 * 7);
        expected.insert(expected.end(), frame.begin(), frame.end());
      }
      EXPECT_EQ(host.notices, expected) << c.start << ".." << c.end << " over " << c.frames;
    }
    EXPECT_EQ(record.progressStart, c.start) << "the record is restored";
    EXPECT_EQ(record.progressEnd, c.end);
    for (BufferHandle& b : destinations) FreePicture(&b);
    for (BufferHandle& b : sources) FreePicture(&b);
    FreePicture(&destination);
    FreePicture(&source);
  }
}

TEST_F(Runs, EscAtACountedRowCancelsAndReleases) {
  struct Case {
    int32_t pressAt;
    int32_t pollEscape;
  };
  // A picture 20 rows high has 7 x 20 = 140 counted rows, so the polls cover the first row, one in
  // between and the very last, where Esc still cancels. In the fourth case polling is off, so the
  // press set for poll 10 goes unseen and the run succeeds.
  for (const Case c : {Case{1, 1}, Case{60, 1}, Case{140, 1}, Case{10, 0}}) {
    c32tReset();
    host = HostScript{};
    c32tPressEscAtPoll(c.pressAt);
    BufferHandle source = NewPicture(30, 20), destination = 0;
    HostCallbackRecord record = Record(0, 100, c.pollEscape);
    const int32_t result = RunDirect(source, &destination, &record);
    if (c.pollEscape == 0) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(c32tEscPolls(), 0);
      FreePicture(&destination);
      FreePicture(&source);
      continue;
    }
    EXPECT_EQ(result, 0) << "Esc at poll " << c.pressAt;
    EXPECT_EQ(destination, 0u) << "a failed direct run releases its destination";
    // The poll that reports Esc is the last one: no further row is counted after it.
    EXPECT_EQ(c32tEscPolls(), c.pressAt);
    EXPECT_EQ(Errors(), kEngineFailure(kErrCancelled));
    ASSERT_FALSE(host.notices.empty());
    EXPECT_EQ(host.notices.front().code, kProgressBegin);
    // A cancelled run still closes its progress with the full end value, not the value it had
    // reached.
    EXPECT_EQ(host.notices.back(), (Notice{kProgressEnd, 100}));
    FreePicture(&source);
  }
}

// The destination is the first buf32Alloc, the stroke and mask buffers the
// second and third, the row buffer the first GlobalAlloc.
TEST_F(Runs, EachWorkBufferThatCannotBeHadEndsTheRunCleanly) {
  struct Case {
    int32_t failBufferAlloc, failGlobalAlloc;
  };
  // A position of 0 means that no allocation of that kind fails, so each case breaks exactly one
  // buffer: stroke, mask, then row buffer.
  for (const Case c : {Case{2, 0}, Case{3, 0}, Case{0, 1}}) {
    c32tReset();
    host = HostScript{};
    z32tFailAllocAt(c.failBufferAlloc);
    ASSERT_TRUE(FailGlobalAllocAt(c.failGlobalAlloc));
    // The source is made with the failure already set, yet the destination still counts as the
    // first buf32Alloc, so making a test picture must not use up a position.
    BufferHandle source = NewPicture(12, 9), destination = 0;
    HostCallbackRecord record = Record(5, 95, 1);
    EXPECT_EQ(RunDirect(source, &destination, &record), 0);
    EXPECT_EQ(destination, 0u);
    EXPECT_EQ(host.notices, (std::vector<Notice>{{kProgressEnd, 95}})) << "no begin notice";
    EXPECT_EQ(Errors(), kEngineFailure(kErrOutOfMemory));
    EXPECT_EQ(z32tLiveBuffers(), liveAtStart_ + 1) << "only the source is left";
    FreePicture(&source);
  }
}

TEST_F(Runs, BuffersAreLockedAndReleasedInOrder) {
  BufferHandle source = NewPicture(4, 4), destination = 0;
  HostCallbackRecord record = Record();
  // Resetting the log after the source is made keeps the run's own calls first, so that calls[0]
  // is the destination's allocation.
  z32tResetLog();
  ASSERT_EQ(RunDirect(source, &destination, &record), 1);
  std::vector<StandinBufferCall> calls;
  for (const StandinBufferCall& call : BufferCalls()) {
    if (call.op == kOpLock || call.op == kOpUnlock || call.op == kOpFree || call.op == kOpAlloc) {
      calls.push_back(call);
    }
  }
  // Three allocations, four locks, four unlocks and two frees. The check must stop the test on
  // failure, because the table below has 13 rows and is indexed by call number. The destination
  // has no free among them: it is the result and stays with the caller.
  ASSERT_EQ(calls.size(), 13u);
  // The test learns these two handles from the log itself, so their allocation rows match by
  // construction; the later lock, unlock and free rows are what prove the handles are used in
  // order.
  const BufferHandle stroke = calls[1].handle, mask = calls[2].handle;
  const struct {
    int32_t op;
    BufferHandle handle;
    int32_t mode;
  } expected[] = {
      {kOpAlloc, destination, -1}, {kOpAlloc, stroke, -1},  {kOpAlloc, mask, -1},
      {kOpLock, stroke, 3},        {kOpLock, mask, 3},      {kOpLock, source, 1},
      {kOpLock, destination, 2},   {kOpUnlock, source, -1}, {kOpUnlock, destination, -1},
      {kOpUnlock, stroke, -1},     {kOpUnlock, mask, -1},   {kOpFree, stroke, -1},
      {kOpFree, mask, -1},
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].op, expected[i].op) << "call " << i;
    EXPECT_EQ(calls[i].handle, expected[i].handle) << "call " << i;
    // A mode of -1 marks a call whose argument is not compared.
    if (expected[i].mode >= 0) {
      EXPECT_EQ(calls[i].argument, expected[i].mode) << "call " << i;
    }
  }
  FreePicture(&destination);
  FreePicture(&source);
}

// A multi-frame run that fails releases every entry's destination; a stale
// handle among them is only zeroed.
TEST_F(Runs, FailedFramesReleaseEveryEntrysDestination) {
  BufferHandle sources[4] = {NewPicture(8, 6), NewPicture(8, 6), NewPicture(8, 6),
                             NewPicture(8, 6)};
  // Made and freed here, before the log is reset, so this free is not mistaken for one by the
  // module.
  BufferHandle stale = z32tNewImage(2, 2);
  buf32Free(stale);
  BufferHandle destinations[4] = {0, 0, 0, stale};
  host.frameCount = 4;
  for (int i = 0; i < 4; ++i) host.frames.push_back({sources[i], i, &destinations[i]});
  // Frame 1 has 6 x 7 counted rows; Esc at the 50th poll falls in frame 2.
  c32tPressEscAtPoll(50);
  BufferHandle source = NewPicture(8, 6), destination = 0;
  HostCallbackRecord record = Record(0, 100, 1);
  z32tResetLog();
  EXPECT_EQ(RunDirect(source, &destination, &record), 0);
  int32_t begins = 0;
  for (const Notice& n : host.notices) begins += n.code == kProgressBegin;
  EXPECT_EQ(begins, 2) << "frames 3 and 4 are not run";
  for (BufferHandle d : destinations) EXPECT_EQ(d, 0u);
  for (const StandinBufferCall& call : BufferCalls()) {
    if (call.op == kOpFree) {
      EXPECT_NE(call.handle, stale) << "a stale handle is not freed";
    }
  }
  // In a frame run this destination is separate from the frames' own, and the failure does not
  // take it back, so the test has to free it.
  EXPECT_NE(destination, 0u) << "the host's own destination stays allocated";
  EXPECT_EQ(record.progressStart, 0);
  EXPECT_EQ(record.progressEnd, 100);
  FreePicture(&destination);
  FreePicture(&source);
  for (BufferHandle& b : sources) FreePicture(&b);
}

// A frame count whose list cannot be had: out of memory, nothing else happens.
TEST_F(Runs, AFrameListTooLargeIsReportedAndNothingRuns) {
  for (int32_t count : {0x20000000, 0x7FFFFFFF, 0x15555556, 200000000}) {
    c32tReset();
    host = HostScript{};
    host.frameCount = count;
    BufferHandle source = NewPicture(3, 3), destination = 0;
    HostCallbackRecord record = Record();
    EXPECT_EQ(RunDirect(source, &destination, &record), 0) << count;
    EXPECT_EQ(Errors(), (std::vector<ErrorReport>{kFrameListMemory})) << count;
    // The failure comes before the host is asked for its list, so no entry is filled in.
    EXPECT_EQ(host.frameListQueries, 0);
    EXPECT_TRUE(host.notices.empty());
    // The destination made on entry outlasts this failure, as in other failed frame runs, so it is
    // freed here.
    FreePicture(&destination);
    FreePicture(&source);
  }
}

TEST_F(Runs, UnprocessedFormatsLeaveTheDestinationAlone) {
  for (int32_t format : {0, 1, 3, 4, 24, 32, -1}) {
    c32tReset();
    host = HostScript{};
    BufferHandle source = NewPicture(5, 5), destination = 0;
    HostCallbackRecord record = Record();
    // The export is called directly so that each case can pass its own format. An unprocessed
    // format counts as success: the answer is 1, with no notice and no error report.
    EXPECT_EQ(
        plugin_.action(kItemName, nullptr, 2, 0, nullptr, format, source, 0, &destination, &record),
        1)
        << format;
    EXPECT_TRUE(host.notices.empty()) << format;
    EXPECT_TRUE(Errors().empty()) << format;
    FreePicture(&destination);
    FreePicture(&source);
  }
}

}  // namespace
