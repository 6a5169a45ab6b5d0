// Every fault a run can meet, one run per position: each allocation failing,
// Esc after each counted row, and the host's hostile answers. Every run ends
// with the checks of the harness and the reports the module owes for it.
#include <limits.h>

#include "sweep_harness.h"

namespace {

using FaultSweep = SweepTest;

// What each allocation of a run is for, in the order the module makes them.
enum AllocationRole { kEntryDestination, kFrameList, kFrameDestination, kWorkBuffer };
struct Allocation {
  AllocationRole role;
  int32_t frame;  // 0-based; 0 for a single run
};

struct RunShape {
  const char* label;
  int32_t frames;         // 1: a single run
  bool hostDestinations;  // frame (or single) destinations made by the host
};

// The buf32Alloc and GlobalAlloc calls of a clean run of this shape.
void AllocationsOf(const RunShape& shape, std::vector<Allocation>* buffers,
                   std::vector<Allocation>* globals) {
  buffers->clear();
  globals->clear();
  const bool framed = shape.frames > 1;
  // A frame run leaves the host's own destination variable at 0.
  if (!shape.hostDestinations || framed) buffers->push_back({kEntryDestination, 0});
  if (framed) globals->push_back({kFrameList, 0});
  for (int32_t f = 0; f < shape.frames; ++f) {
    if (framed && !shape.hostDestinations) buffers->push_back({kFrameDestination, f});
    buffers->push_back({kWorkBuffer, f});  // strokeBuffer
    buffers->push_back({kWorkBuffer, f});  // maskBuffer
    globals->push_back({kWorkBuffer, f});  // the row buffer
    globals->push_back({kWorkBuffer, f});  // the engine's rows
  }
}

TEST_F(FaultSweep, AnAllocationFailsAtEveryPosition) {
  const ModelCase& c = *FindModelCase(ModelCases(), "frame_4x3");
  const RunShape shapes[] = {{"single run", 1, false},
                             {"single run, host's destination", 1, true},
                             {"three frames", 3, false},
                             {"three frames, host's destinations", 3, true}};
  for (const RunShape& shape : shapes) {
    std::vector<Allocation> buffers, globals;
    AllocationsOf(shape, &buffers, &globals);
    // Every buf32Alloc, then every GlobalAlloc, then none at all.
    const size_t positions = buffers.size() + globals.size() + 1;
    for (size_t p = 0; p < positions; ++p) {
      const bool failsBuffer = p < buffers.size();
      const bool failsGlobal = !failsBuffer && p < positions - 1;
      const Allocation* failing = failsBuffer   ? &buffers[p]
                                  : failsGlobal ? &globals[p - buffers.size()]
                                                : nullptr;
      const std::string label = std::string(shape.label) + ", position " + std::to_string(p + 1);
      c32tReset();
      host = HostScript{};
      z32tResetLog();
      z32tFailAllocAt(failsBuffer ? static_cast<int32_t>(p + 1) : 0);
      ASSERT_TRUE(
          FailGlobalAllocAt(failsGlobal ? static_cast<int32_t>(p - buffers.size() + 1) : 0));

      BufferHandle source = NewPictureOf(c), destination = 0;
      std::vector<BufferHandle> sources, destinations;
      if (shape.frames == 1 && shape.hostDestinations) destination = NewHostDestination(c);
      if (shape.frames > 1) host.frameCount = shape.frames;
      for (int32_t f = 0; f < shape.frames && shape.frames > 1; ++f) {
        sources.push_back(NewPictureOf(c));
        destinations.push_back(shape.hostDestinations ? NewHostDestination(c) : 0);
      }
      for (int32_t f = 0; f < shape.frames && shape.frames > 1; ++f) {
        host.frames.push_back({sources[f], f, &destinations[f]});
      }
      HostCallbackRecord record = Record(0, 90, 1);
      CharcoalParams params = {c.balance, c.strokeLength, c.level};
      Watch(c);
      const int32_t outcome = RunDirect(source, &destination, &record, &params);

      // Frames before the failing one run to the end; the failing one stops.
      std::vector<ErrorReport> reports;
      int32_t framesRun = shape.frames, framesBegun = shape.frames;
      if (failing != nullptr) {
        framesRun = failing->frame;
        framesBegun = failing->frame;
        switch (failing->role) {
          case kEntryDestination:
            reports = {kEntryDestinationMemory};
            framesRun = 0;
            break;
          case kFrameList:
            reports = {kFrameListMemory};
            framesRun = 0;
            break;
          case kFrameDestination: reports = {kDriverDestinationMemory}; break;
          case kWorkBuffer:
            reports = kEngineFailure(1001);
            ++framesRun;
            break;
        }
      }
      EXPECT_EQ(outcome, failing == nullptr ? 1 : 0) << label;
      EXPECT_EQ(Errors(), reports) << label;
      // Nothing is allocated after a failure.
      int32_t globalsMade = static_cast<int32_t>(globals.size());
      if (failsGlobal) globalsMade = static_cast<int32_t>(p - buffers.size() + 1);
      if (failsBuffer) {
        globalsMade =
            failing->role == kEntryDestination ? 0 : (shape.frames > 1) + 2 * failing->frame;
      }
      EXPECT_EQ(GlobalAllocCalls(), globalsMade) << label;
      // Progress: whole frames, then the failing frame's end notice alone.
      int32_t begins = 0, ends = 0;
      for (const Notice& n : host.notices) {
        begins += n.code == kProgressBegin;
        ends += n.code == kProgressEnd;
      }
      EXPECT_EQ(begins, framesBegun) << label;
      EXPECT_EQ(ends, framesRun) << label;
      if (failing != nullptr && failing->role == kWorkBuffer) {
        // The failing frame sends its end notice and no begin notice.
        ASSERT_GE(host.notices.size(), 1u) << label;
        EXPECT_EQ(host.notices.back().code, kProgressEnd) << label;
        if (host.notices.size() >= 2) {
          EXPECT_EQ(host.notices[host.notices.size() - 2].code, kProgressEnd) << label;
        }
      }
      EXPECT_EQ(watch.firstMismatch, "") << label;
      ExpectSourceUnchanged(source, c, label);
      // A failed single run gives its destination back, the host's too; a
      // failed frame run gives back every frame's and keeps the host's own.
      if (shape.frames == 1) {
        if (failing != nullptr) {
          EXPECT_EQ(destination, 0u) << label;
        } else {
          EXPECT_TRUE(ReadPicture(destination) == c.result) << label;
        }
      } else {
        const bool entryFailed = failing != nullptr && failing->role == kEntryDestination;
        EXPECT_EQ(destination != 0, !entryFailed) << label;
        for (int32_t f = 0; f < shape.frames; ++f) {
          if (failing != nullptr && failing->role != kEntryDestination &&
              failing->role != kFrameList) {
            EXPECT_EQ(destinations[f], 0u) << label << ", frame " << f;
          } else if (failing == nullptr) {
            EXPECT_TRUE(ReadPicture(destinations[f]) == c.result) << label << ", frame " << f;
          }
        }
      }
      for (BufferHandle& b : destinations) FreePicture(&b);
      for (BufferHandle& b : sources) FreePicture(&b);
      FreePicture(&destination);
      FreePicture(&source);
      ASSERT_EQ(z32tLiveBuffers(), liveAtStart_) << label;
    }
  }
}

TEST_F(FaultSweep, TheItemRecordCannotBeHad) {
  for (int32_t failAt : {1, 0}) {
    ASSERT_TRUE(FailGlobalAllocAt(failAt));
    PluginItemInfo* item = nullptr;
    EXPECT_EQ(plugin_.queryItems(&item), failAt == 0 ? 1 : 0) << failAt;
    EXPECT_EQ(item == nullptr, failAt != 0) << failAt;
    EXPECT_EQ(GlobalAllocCalls(), 1);
    EXPECT_TRUE(Errors().empty());
    // The host owns the record; give it back as the host would.
    if (item != nullptr) GlobalFree(item);
  }
}

// Esc after every counted row of a single run: the run stops there, with the
// destination as the model has it after that row (checked by the watch at
// the poll that said Esc), and gives everything back.
TEST_F(FaultSweep, EscAfterEveryCountedRowOfASingleRun) {
  const ModelCase& c = *FindModelCase(ModelCases(), "esc_6x5");
  for (bool hostMade : {true, false}) {
    for (int32_t k = 1; k <= 7 * c.height; ++k) {
      const std::string label = std::string(hostMade ? "host's" : "module's") +
                                " destination, Esc at poll " + std::to_string(k);
      c32tReset();
      host = HostScript{};
      z32tResetLog();
      c32tPressEscAtPoll(k);
      BufferHandle source = NewPictureOf(c);
      BufferHandle destination = hostMade ? NewHostDestination(c) : 0;
      Watch(c, hostMade ? ReadPicture(destination) : std::vector<uint8_t>{});
      HostCallbackRecord record = Record(10, 80, 1);
      EXPECT_EQ(RunDirect(source, &destination, &record), 0) << label;
      EXPECT_EQ(c32tEscPolls(), k) << label;
      EXPECT_EQ(watch.rows, k) << label;
      EXPECT_EQ(watch.firstMismatch, "") << label;
      EXPECT_EQ(Errors(), kEngineFailure(5200)) << label;
      EXPECT_EQ(destination, 0u) << label;
      ExpectProgressShape(host.notices, 10, 80, true, label);
      ExpectSourceUnchanged(source, c, label);
      FreePicture(&source);
      ASSERT_EQ(z32tLiveBuffers(), liveAtStart_) << label;
    }
  }
}

// Esc in the first, a middle and the last frame of a three-frame run, after
// the first, a middle and the last counted row of that frame.
TEST_F(FaultSweep, EscInTheFramesOfAFrameRun) {
  const ModelCase& c = *FindModelCase(ModelCases(), "frame_4x3");
  const int32_t rows = 7 * c.height;
  for (bool hostMade : {true, false}) {
    for (int32_t frame = 0; frame < 3; ++frame) {
      for (int32_t row : {1, rows / 2, rows}) {
        const int32_t k = frame * rows + row;
        const std::string label = std::string(hostMade ? "host's" : "module's") +
                                  " destinations, frame " + std::to_string(frame) + ", row " +
                                  std::to_string(row);
        c32tReset();
        host = HostScript{};
        z32tResetLog();
        c32tPressEscAtPoll(k);
        host.frameCount = 3;
        BufferHandle source = NewPictureOf(c), destination = 0;
        BufferHandle sources[3], destinations[3];
        for (int32_t f = 0; f < 3; ++f) {
          sources[f] = NewPictureOf(c);
          destinations[f] = hostMade ? NewHostDestination(c) : 0;
          host.frames.push_back({sources[f], f, &destinations[f]});
        }
        Watch(c);
        HostCallbackRecord record = Record(0, 100, 1);
        CharcoalParams params = {c.balance, c.strokeLength, c.level};
        EXPECT_EQ(RunDirect(source, &destination, &record, &params), 0) << label;
        EXPECT_EQ(c32tEscPolls(), k) << label;
        EXPECT_EQ(watch.frames, frame + 1) << label;
        EXPECT_EQ(watch.firstMismatch, "") << label;
        EXPECT_EQ(Errors(), kEngineFailure(5200)) << label;
        int32_t begins = 0;
        for (const Notice& n : host.notices) begins += n.code == kProgressBegin;
        EXPECT_EQ(begins, frame + 1) << label << ": later frames do not run";
        for (BufferHandle d : destinations) EXPECT_EQ(d, 0u) << label;
        for (BufferHandle s : sources) ExpectSourceUnchanged(s, c, label);
        EXPECT_NE(destination, 0u) << label << ": the host's own destination stays";
        FreePicture(&destination);
        FreePicture(&source);
        for (BufferHandle& s : sources) FreePicture(&s);
        ASSERT_EQ(z32tLiveBuffers(), liveAtStart_) << label;
      }
    }
  }
}

// Settings at the ends of int32 and no settings at all: the nearest valid
// settings, as the model has them.
TEST_F(FaultSweep, SettingsAtTheEndsOfInt32) {
  const struct {
    const char* model;
    bool passNull;
  } cases[] = {{"lowest", false}, {"highest", false}, {"crossed", false}, {"defaults", true}};
  for (const auto& t : cases) {
    const ModelCase& c = *FindModelCase(ModelCases(), t.model);
    c32tReset();
    host = HostScript{};
    BufferHandle source = NewPictureOf(c), destination = 0;
    CharcoalParams params = {c.balance, c.strokeLength, c.level};
    HostCallbackRecord record = Record(0, 100, 1);
    Watch(c);
    EXPECT_EQ(RunDirect(source, &destination, &record, t.passNull ? nullptr : &params), 1)
        << t.model;
    EXPECT_TRUE(ReadPicture(destination) == c.result) << t.model;
    EXPECT_EQ(watch.firstMismatch, "") << t.model;
    EXPECT_EQ(watch.rows, 7 * c.height) << t.model;
    EXPECT_TRUE(Errors().empty()) << t.model;
    if (!t.passNull) {
      EXPECT_EQ(params.balance, c.balance) << t.model << ": the settings are only read";
      EXPECT_EQ(params.level, c.level) << t.model;
    }
    ExpectSourceUnchanged(source, c, t.model);
    FreePicture(&destination);
    FreePicture(&source);
  }
}

// The host's record in every hostile shape: none, no callback, frame counts
// that are no count, progress ranges of every direction and width, a
// callback that answers garbage, userData that moves between notices.
TEST_F(FaultSweep, HostileRecordsHaveTheirDefinedOutcome) {
  const ModelCase& c = *FindModelCase(ModelCases(), "defaults");
  const int32_t rows = 7 * c.height;
  enum RecordKind { kNoRecord, kNoCallback, kWithCallback };
  const struct Case {
    const char* label;
    RecordKind kind;
    int32_t frameCount;  // what the host answers; -2 leaves the preset
    int32_t start, end;
    int32_t answer;
    bool shiftUserData;
    int32_t runs;  // engine runs expected; -1: the frame list cannot be had
  } cases[] = {
      {"no record", kNoRecord, -2, 0, 100, 0, false, 1},
      {"no callback", kNoCallback, -2, 0, 100, 0, false, 1},
      {"frame count 0", kWithCallback, 0, 0, 100, 0, false, 1},
      {"frame count -1", kWithCallback, -1, 0, 100, 0, false, 1},
      {"frame count INT32_MIN", kWithCallback, INT32_MIN, 0, 100, 0, false, 1},
      {"frame count 3", kWithCallback, 3, 0, 100, 0, false, 3},
      {"frame count INT32_MAX", kWithCallback, INT32_MAX, 0, 100, 0, false, -1},
      {"frame count 0x40000000", kWithCallback, 0x40000000, 0, 100, 0, false, -1},
      {"falling range", kWithCallback, -2, 100, 0, 0, false, 1},
      {"empty range", kWithCallback, -2, 50, 50, 0, false, 1},
      {"widest range", kWithCallback, -2, INT32_MIN, INT32_MAX, 0, false, 1},
      // Its single-precision width rounds up past the end: 2147484643 -> ...672.
      {"wide range rounding past its end", kWithCallback, -2, INT32_MIN, 995, 0, false, 1},
      {"negative range", kWithCallback, -2, -300, -200, 0, false, 1},
      {"garbage answers", kWithCallback, 3, 0, 100, static_cast<int32_t>(0xDEADBEEF), false, 3},
      {"moving userData", kWithCallback, 3, 0, 100, -1, true, 3},
  };
  for (const Case& t : cases) {
    c32tReset();
    host = HostScript{};
    host.frameCount = t.frameCount;
    host.answer = t.answer;
    BufferHandle source = NewPictureOf(c), destination = 0;
    std::vector<BufferHandle> sources, destinations;
    if (t.runs > 1) {
      for (int32_t f = 0; f < t.runs; ++f) sources.push_back(NewPictureOf(c));
      destinations.assign(sources.size(), 0);
      for (int32_t f = 0; f < t.runs; ++f) host.frames.push_back({sources[f], f, &destinations[f]});
    }
    HostCallbackRecord record = Record(t.start, t.end, 1);
    if (t.kind == kNoCallback) record.callback = nullptr;
    if (t.shiftUserData) host.shiftUserData = &record;
    Watch(c);
    const int32_t outcome =
        RunDirect(source, &destination, t.kind == kNoRecord ? nullptr : &record);
    EXPECT_EQ(outcome, t.runs > 0 ? 1 : 0) << t.label;
    EXPECT_TRUE(watch.firstMismatch.empty()) << t.label << ": " << watch.firstMismatch;
    if (t.runs < 0) {
      EXPECT_EQ(Errors(), (std::vector<ErrorReport>{kFrameListMemory})) << t.label;
      EXPECT_TRUE(host.notices.empty()) << t.label;
    } else {
      EXPECT_TRUE(Errors().empty()) << t.label;
      // Without a record nothing polls Esc; without a callback Esc is still polled.
      EXPECT_EQ(c32tEscPolls(), t.kind == kNoRecord ? 0 : rows * t.runs) << t.label;
    }
    if (t.runs == 1) {
      EXPECT_TRUE(ReadPicture(destination) == c.result) << t.label;
      if (t.kind == kWithCallback) {
        ExpectProgressShape(host.notices, t.start, t.end, true, t.label);
      } else {
        EXPECT_TRUE(host.notices.empty()) << t.label;
      }
      if (t.start >= t.end && t.kind == kWithCallback) {
        EXPECT_EQ(host.notices.size(), 2u)
            << t.label << ": a range that does not rise has no steps";
      }
    }
    if (t.runs > 1) {
      for (BufferHandle d : destinations) EXPECT_TRUE(ReadPicture(d) == c.result) << t.label;
      EXPECT_EQ(host.notices.back(), (Notice{kProgressEnd, t.end})) << t.label;
    }
    // userData is read afresh for every notice.
    uint32_t data = 0xC0FFEE;
    for (size_t i = 0; i < host.noticeData.size(); ++i) {
      EXPECT_EQ(host.noticeData[i], data) << t.label << ", notice " << i;
      if (t.shiftUserData) data = data * 7 + 1;
    }
    EXPECT_EQ(record.progressStart, t.start) << t.label;
    EXPECT_EQ(record.progressEnd, t.end) << t.label;
    ExpectSourceUnchanged(source, c, t.label);
    for (BufferHandle& b : destinations) FreePicture(&b);
    for (BufferHandle& b : sources) FreePicture(&b);
    FreePicture(&destination);
    FreePicture(&source);
  }
}

}  // namespace
