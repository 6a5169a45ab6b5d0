// A seeded sweep of a few hundred small runs: geometry, settings in and out
// of range, progress ranges, Esc and allocation failures as the case file
// scripts them. Each run is held to the invariants and, where it succeeds,
// to the model's picture; at every Esc poll the destination is the model's.
#include "sweep_harness.h"

namespace {

using RandomSweep = SweepTest;

TEST_F(RandomSweep, EveryScriptedRunKeepsTheContract) {
  int32_t runs = 0, succeeded = 0, cancelled = 0, outOfMemory = 0;
  for (size_t index = 0; index < ModelCases().size(); ++index) {
    const ModelCase& c = ModelCases()[index];
    if (c.name.rfind("random", 0) != 0) continue;
    ++runs;
    const bool hostMade = index % 3 == 0;
    c32tReset();
    host = HostScript{};
    z32tResetLog();
    z32tFailAllocAt(c.failBuffer);
    ASSERT_TRUE(FailGlobalAllocAt(c.failGlobal));
    c32tPressEscAtPoll(c.escAt);
    BufferHandle source = NewPictureOf(c);
    BufferHandle destination = hostMade ? NewHostDestination(c) : 0;
    Watch(c, hostMade ? ReadPicture(destination) : std::vector<uint8_t>{});
    CharcoalParams params = {c.balance, c.strokeLength, c.level};
    HostCallbackRecord record = Record(c.progressStart, c.progressEnd, 1);
    const int32_t outcome = RunDirect(source, &destination, &record, &params);

    // The host-made destination takes no allocation: the work buffers move up.
    const int32_t entryAllocations = hostMade ? 0 : 1;
    const bool entryFails = c.failBuffer != 0 && c.failBuffer <= entryAllocations;
    const bool workFails = c.failGlobal != 0 || (c.failBuffer > entryAllocations &&
                                                 c.failBuffer <= entryAllocations + 2);
    std::vector<ErrorReport> reports;
    if (entryFails) {
      reports = {kEntryDestinationMemory};
    } else if (workFails) {
      reports = kEngineFailure(1001);
    } else if (c.escAt != 0) {
      reports = kEngineFailure(5200);
    }
    const std::string label = c.name + (hostMade ? " (host's destination)" : "");
    EXPECT_EQ(outcome, reports.empty() ? 1 : 0) << label;
    EXPECT_EQ(Errors(), reports) << label;
    EXPECT_TRUE(watch.firstMismatch.empty()) << label << ": " << watch.firstMismatch;
    EXPECT_EQ(c32tEscPolls(), entryFails || workFails ? 0
                              : c.escAt != 0          ? c.escAt
                                                      : 7 * c.height)
        << label;
    if (entryFails) {
      EXPECT_TRUE(host.notices.empty()) << label;
    } else {
      ExpectProgressShape(host.notices, c.progressStart, c.progressEnd, !workFails, label);
    }
    if (reports.empty()) {
      ++succeeded;
      EXPECT_TRUE(ReadPicture(destination) == c.result) << label << ": not the model's picture";
    } else {
      cancelled += c.escAt != 0 && !entryFails && !workFails;
      outOfMemory += entryFails || workFails;
      EXPECT_EQ(destination, 0u) << label << ": a failed run gives its destination back";
    }
    EXPECT_EQ(params.strokeLength, c.strokeLength) << label;
    ExpectSourceUnchanged(source, c, label);
    EXPECT_EQ(z32tLockedBuffers(), 0) << label;
    FreePicture(&destination);
    FreePicture(&source);
    ASSERT_EQ(z32tLiveBuffers(), liveAtStart_) << label;
  }
  // The script must reach every outcome, or the sweep proves less than it says.
  EXPECT_GE(runs, 200);
  EXPECT_GT(succeeded, runs / 2);
  EXPECT_GT(cancelled, 20);
  EXPECT_GT(outOfMemory, 10);
}

}  // namespace
