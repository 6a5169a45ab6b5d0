// Frame runs, linked in directly: what the host is asked and for which
// answers a list is made, which destinations a failed run gives back (stale
// handles and counts of 0 and -1 among them), and what a run covers.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "frame_run.h"
#include "processing_driver.h"
#include "standin_controls.h"
#include "z32base.h"

namespace {

// Holds both the scripted answer and what the callback saw. It is replaced before each run, so
// codes lists the queries of one run in order.
struct Queries {
  int32_t countAnswer = -2;  // -2: leave the preset count
  std::vector<int32_t> codes;
  std::vector<uint8_t> listSeen;  // the list's bytes when it was asked for
};
Queries queries;
constexpr size_t kSeenEntries = 3;

// Logs every code before answering, so comparing the whole vector checks which queries came, how
// often and in what order. The list query reads and writes three entries, so a test must let it
// happen only with a count of at least 3.
int32_t HOSTCALL AnswerQueries(int32_t code, int32_t, int32_t, uintptr_t data) {
  queries.codes.push_back(code);
  if (code == kQueryFrameCount && queries.countAnswer != -2) {
    *reinterpret_cast<int32_t*>(data) = queries.countAnswer;
  }
  if (code == kQueryFrameList) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    queries.listSeen.assign(bytes, bytes + kSeenEntries * sizeof(FrameEntry));
    reinterpret_cast<FrameEntry*>(data)[2].passThrough = 99;
  }
  return 12345;  // ignored
}

TEST(ListFrames, AsksForAListOnlyForMoreThanOneFrame) {
  struct Case {
    const char* what;
    bool record, callback;
    int32_t answer;
    std::vector<int32_t> codes;
    int32_t frameCount;
    bool list;
  };
  // Without a record or a callback the count becomes 1 and nothing is asked. Answers of 0 and -1
  // are passed on unchanged rather than corrected to 1, and they do not lead to a list query.
  const Case cases[] = {
      {"no record", false, false, 3, {}, 1, false},
      {"no callback", true, false, 3, {}, 1, false},
      {"count left at 1", true, true, -2, {kQueryFrameCount}, 1, false},
      {"count 0", true, true, 0, {kQueryFrameCount}, 0, false},
      {"count -1", true, true, -1, {kQueryFrameCount}, -1, false},
      {"three frames", true, true, 3, {kQueryFrameCount, kQueryFrameList}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queries = Queries{};
    queries.countAnswer = c.answer;
    c32tReset();
    HostCallbackRecord record = {0, c.callback ? AnswerQueries : nullptr, 0, 0, 100};
    ActionRequest run = {};
    // Neither value is a possible answer in the table, and the pointer is not null. Whatever
    // ListFrames fails to set therefore shows up in the checks below.
    run.frameCount = -7;
    run.frames = reinterpret_cast<FrameEntry*>(8);
    run.callbackRecord = c.record ? &record : nullptr;
    EXPECT_EQ(ListFrames(&run), 1);
    EXPECT_EQ(queries.codes, c.codes);
    EXPECT_EQ(run.frameCount, c.frameCount);
    EXPECT_EQ(run.frames != nullptr, c.list);
    if (c.list) {
      EXPECT_EQ(queries.listSeen, std::vector<uint8_t>(36, 0)) << "zero-filled, three entries";
      EXPECT_EQ(run.frames[2].passThrough, 99) << "the host filled the module's list";
    }
    EXPECT_EQ(c32tErrorCount(), 0);
    // Called in the cases without a list too, so it has to accept a null list as well as leave the
    // pointer null after freeing one.
    FreeFrameList(&run);
    EXPECT_EQ(run.frames, nullptr);
  }
}

// 0x20000000 entries would take 6 GB: out of memory, and the list is never
// asked for.
TEST(ListFrames, AListThatCannotBeHadIsReportedOnce) {
  queries = Queries{};
  // At 12 bytes an entry the size is 0x180000000, which cut to 32 bits would be 0x80000000.
  queries.countAnswer = 0x20000000;
  c32tReset();
  HostCallbackRecord record = {0, AnswerQueries, 0, 0, 100};
  ActionRequest run = {};
  run.callbackRecord = &record;
  EXPECT_EQ(ListFrames(&run), 0);
  EXPECT_EQ(run.frames, nullptr);
  // The count query alone was sent: had the list query followed, the callback would have written
  // through a list that does not exist.
  EXPECT_EQ(queries.codes, std::vector<int32_t>{kQueryFrameCount});
  ASSERT_EQ(c32tErrorCount(), 1);
  int32_t report[6] = {};
  c32tError(0, report);
  EXPECT_EQ(std::vector<int32_t>(report, report + 6),
            (std::vector<int32_t>{0, kErrOutOfMemory, 0, kOriginEntryPoints, 300, 115}));
}

// A list of several frames is given back in place of the picture, never along with it. Counts of 0
// and -1 fall to the picture, whereas FinishDialog releases nothing for them.
TEST(ReleaseFrameDestinations, GivesBackTheFramesOrThePicture) {
  struct Case {
    const char* what;
    int32_t frameCount;
    bool list;
    bool pictureReleased, framesReleased;
  };
  const Case cases[] = {
      {"one picture", 1, false, true, false},
      {"three frames", 3, true, false, true},
      {"count 0: the picture alone", 0, false, true, false},
      {"count -1: the picture alone", -1, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BufferHandle picture = z32tNewImage(4, 4);
    BufferHandle frameDestinations[3] = {z32tNewImage(2, 2), z32tNewImage(1, 1),
                                         z32tNewImage(3, 1)};
    // A stale handle among them is zeroed, not freed.
    buf32Free(frameDestinations[1]);
    FrameEntry frames[3] = {};
    for (int i = 0; i < 3; ++i) frames[i].destination = &frameDestinations[i];
    const int32_t liveBefore = z32tLiveBuffers();
    // Cleared after the set-up, so that the free of the stale handle just above is not counted
    // with those of the call under test.
    z32tResetLog();

    ActionRequest run = {};
    run.picture.destination = &picture;
    run.frameCount = c.frameCount;
    run.frames = c.list ? frames : nullptr;
    ReleaseFrameDestinations(&run);
    EXPECT_EQ(picture == 0, c.pictureReleased);
    // The stale handle is included: it must be zeroed with its neighbours when the frames are
    // released, and left alone otherwise.
    for (BufferHandle d : frameDestinations) EXPECT_EQ(d == 0, c.framesReleased);
    int32_t frees = 0;
    for (int32_t i = 0; i < z32tCallCount(); ++i) {
      StandinBufferCall call = {};
      z32tCall(i, &call);
      // The comparison adds 1 for a free and 0 for any other operation.
      frees += call.op == kOpFree;
    }
    const int32_t released = (c.pictureReleased ? 1 : 0) + (c.framesReleased ? 2 : 0);
    EXPECT_EQ(frees, released) << "the stale handle is not freed";
    EXPECT_EQ(z32tLiveBuffers(), liveBefore - released);
    EXPECT_EQ(z32tViolations(), 0);

    // The middle frame is left out on purpose. Where the frames were not released it still holds
    // its dead handle, and freeing that would be a second free.
    for (BufferHandle* d : {&picture, &frameDestinations[0], &frameDestinations[2]}) {
      if (*d != 0) buf32Free(*d);
    }
  }
  EXPECT_EQ(z32tLiveBuffers(), 0);
}

// A run covers the frames of its list, each into its own destination, or
// the picture alone.
TEST(RunEffectOnFrames, RunsTheListOrThePicture) {
  for (bool list : {false, true}) {
    SCOPED_TRACE(list ? "two frames" : "the picture");
    BufferHandle picture = z32tNewImage(3, 2), destination = 0;
    BufferHandle sources[2] = {z32tNewImage(2, 2), z32tNewImage(1, 3)};
    BufferHandle frameDestinations[2] = {};
    // Every destination starts at 0, so a nonzero handle afterwards can only come from the run.
    FrameEntry frames[2] = {{sources[0], 0, &frameDestinations[0]},
                            {sources[1], 0, &frameDestinations[1]}};
    // A record without a callback is enough: the run has to finish with nobody to notify.
    HostCallbackRecord record = {0, nullptr, 0, 0, 100};
    const CharcoalParams params = {5, 5, 50};
    ActionRequest run = {};
    // The picture is filled in for the list run too. Its destination must then stay 0, which shows
    // that the list replaces the picture instead of adding to it.
    run.picture = {picture, 0, &destination};
    run.frameCount = list ? 2 : 1;
    run.frames = list ? frames : nullptr;
    run.settings = &params;
    run.pixelFormat = kPixelFormatRgb24;
    run.callbackRecord = &record;
    EXPECT_EQ(RunEffectOnFrames(&run), 1);
    EXPECT_EQ(destination != 0, !list);
    for (BufferHandle d : frameDestinations) EXPECT_EQ(d != 0, list);
    for (BufferHandle* b : {&picture, &destination, &sources[0], &sources[1], &frameDestinations[0],
                            &frameDestinations[1]}) {
      if (*b != 0) buf32Free(*b);
    }
    EXPECT_EQ(z32tViolations(), 0);
    EXPECT_EQ(z32tLiveBuffers(), 0);
  }
}

}  // namespace
