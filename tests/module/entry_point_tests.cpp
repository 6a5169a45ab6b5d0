// The exports as the editor calls them: the item record, name and flag
// checks in their order, the destination, the frame protocol.
#include <string.h>

#include "charcoal_settings.h"
#include "module_harness.h"

namespace {

constexpr int32_t kAttributes[9] = {5, 12, 2, 6, 2, 1, 1, 1, -1};

using EntryPoints = ModuleTest;

// A null pointer passed in asks the module to allocate the record itself and to hand over its
// ownership.
TEST_F(EntryPoints, QueryItemsFillsAFreshRecordZeroFilled) {
  PluginItemInfo* item = nullptr;
  ASSERT_EQ(plugin_.queryItems(&item), 1);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->itemName, "Zelto charcoal");
  EXPECT_STREQ(item->menuText, "&Charcoal ...");
  EXPECT_STREQ(item->category, "Nature Painting");
  for (int i = 0; i < 9; ++i) EXPECT_EQ(item->itemAttributes[i], kAttributes[i]) << i;
  // Between each terminator and the next field: the allocation's zeros.
  const auto* bytes = reinterpret_cast<const uint8_t*>(item);
  // The record is laid out as 16, 64 and 64 bytes of text followed by nine 4-byte attributes, 180
  // bytes in all. The loops cover the rest of each text field, terminator included.
  for (size_t i = strlen(item->itemName); i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (size_t i = 16 + strlen(item->menuText); i < 80; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (size_t i = 80 + strlen(item->category); i < 144; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(GlobalSize(GlobalHandle(item)), 180u);
  GlobalFree(item);  // the host's now
}

TEST_F(EntryPoints, QueryItemsWithoutMemoryAnswersZero) {
  // Makes the module's next GlobalAlloc fail, which is the one for the record.
  ASSERT_TRUE(FailGlobalAllocAt(1));
  PluginItemInfo* item = nullptr;
  EXPECT_EQ(plugin_.queryItems(&item), 0);
  // The caller's pointer must stay null, so that a failed query leaves nothing to free.
  EXPECT_EQ(item, nullptr);
}

// A pointer that is already set selects the host's own memory, and the module then writes only the
// texts with their terminators and the attributes.
TEST_F(EntryPoints, QueryItemsFillsTheHostsRecordInPlace) {
  PluginItemInfo record;
  // A filler other than zero tells bytes the module cleared from bytes it never touched.
  memset(&record, 0xAB, sizeof record);
  PluginItemInfo* item = &record;
  ASSERT_EQ(plugin_.queryItems(&item), 1);
  EXPECT_EQ(item, &record);
  EXPECT_STREQ(record.itemName, "Zelto charcoal");
  EXPECT_STREQ(record.category, "Nature Painting");
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  // "Zelto charcoal" has 14 characters and its terminator sits at byte 14, so byte 15 is the first
  // one left alone. The menu text has 13, which makes byte 16 + 14 the first in its field.
  EXPECT_EQ(bytes[15], 0xAB) << "bytes after the terminator keep their values";
  EXPECT_EQ(bytes[16 + 14], 0xAB);
  EXPECT_EQ(record.itemAttributes[8], -1);
}

TEST_F(EntryPoints, GetInfoChecksTheNameWithoutRegardToCase) {
  struct Case {
    const char* name;
    uint32_t infoFlags;
    int32_t result;
    CharcoalParams expected;
  };
  const Case cases[] = {
      {"Zelto charcoal", 1, 1, kDefaultParams}, {"ZELTO CHARCOAL", 1, 1, kDefaultParams},
      {"zelto Charcoal", 0, 1, {-1, -1, -1}},  // bit 0 clear: untouched
      {"Zelto charcoal ", 1, 0, {-1, -1, -1}},  {"Charcoal", 1, 0, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    c32tReset();
    CharcoalParams params = {-1, -1, -1};
    EXPECT_EQ(plugin_.getInfo(c.name, 0, c.infoFlags, &params), c.result) << c.name;
    EXPECT_EQ(params.balance, c.expected.balance) << c.name;
    EXPECT_EQ(params.strokeLength, c.expected.strokeLength) << c.name;
    EXPECT_EQ(params.level, c.expected.level) << c.name;
    const std::vector<ErrorReport> expected =
        c.result ? std::vector<ErrorReport>{} : std::vector<ErrorReport>{kNoActionOrForeignInfo};
    EXPECT_EQ(Errors(), expected) << c.name;
  }
  EXPECT_EQ(plugin_.askStyler(), 0);
}

// The flag test comes before the name test; neither touches the destination.
TEST_F(EntryPoints, ActionChecksFlagsThenName) {
  struct Case {
    const char* name;
    uint32_t flags;
    ErrorReport report;
  };
  const Case cases[] = {
      {"Someone else", 0, kNoActionOrForeignInfo},
      {kItemName, 8 | 16 | 32, kNoActionOrForeignInfo},
      {"Someone else", 2, kForeignAction},
      {"Someone else", 4, kForeignAction},
  };
  BufferHandle source = NewPicture(4, 3);
  for (const Case& c : cases) {
    c32tReset();
    z32tResetLog();
    HostCallbackRecord record = Record();
    BufferHandle destination = 0;
    EXPECT_EQ(
        plugin_.action(c.name, nullptr, c.flags, 0, nullptr, 2, source, 0, &destination, &record),
        0);
    EXPECT_EQ(destination, 0u);
    EXPECT_EQ(Errors(), std::vector<ErrorReport>{c.report}) << c.name << " flags " << c.flags;
    EXPECT_EQ(z32tCallCount(), 0) << "nothing allocated or read";
    EXPECT_TRUE(host.notices.empty());
  }
  FreePicture(&source);
}

TEST_F(EntryPoints, FailedDestinationAllocationLeavesTheVariableAtZero) {
  BufferHandle source = NewPicture(5, 4);
  HostCallbackRecord record = Record();
  BufferHandle destination = 0;
  z32tFailAllocAt(1);
  EXPECT_EQ(RunDirect(source, &destination, &record), 0);
  EXPECT_EQ(destination, 0u);
  EXPECT_EQ(Errors(), (std::vector<ErrorReport>{kEntryDestinationMemory}));
  EXPECT_TRUE(host.notices.empty());
  FreePicture(&source);
}

TEST_F(EntryPoints, DirectRunAllocatesTheDestinationLikeTheSource) {
  BufferHandle source = NewPicture(7, 3);
  HostCallbackRecord record = Record();
  BufferHandle destination = 0;
  ASSERT_EQ(RunDirect(source, &destination, &record), 1);
  ASSERT_NE(destination, 0u);
  BufferInfo info = {};
  ASSERT_NE(buf32GetInfo(destination, &info), 0);
  EXPECT_EQ(info.width, 7);
  EXPECT_EQ(info.height, 3);
  EXPECT_TRUE(Errors().empty());
  // A destination the host supplies is used as it is.
  BufferHandle supplied = destination;
  z32tResetLog();
  ASSERT_EQ(RunDirect(source, &destination, &record), 1);
  EXPECT_EQ(destination, supplied);
  // The live buffers are the source and the one destination. Had the second run allocated again
  // instead of using the supplied handle, there would be three.
  EXPECT_EQ(z32tLiveBuffers(), liveAtStart_ + 2);
  FreePicture(&destination);
  FreePicture(&source);
}

// A dialog action in a process whose host registered no preview control
// class: the dialog cannot be created, and the call ends with 0, no report,
// the destination as allocated.
TEST_F(EntryPoints, DialogActionThatCannotOpenEndsWithoutAReport) {
  BufferHandle source = NewPicture(3, 3);
  // The last two values add bit 1 to a dialog flag, and this must not turn the call into a direct
  // run.
  for (uint32_t flags : {1u, 4u, 4u | 2u, 1u | 2u}) {
    HostCallbackRecord record = Record();
    BufferHandle destination = 0;
    c32tReset();
    EXPECT_EQ(
        plugin_.action(kItemName, nullptr, flags, 0, nullptr, 2, source, 0, &destination, &record),
        0);
    // The destination is allocated before the dialog is tried and is not taken back, so the caller
    // has to free it.
    EXPECT_NE(destination, 0u) << "flags " << flags;
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(host.notices.empty()) << "no run for a dialog action";
    FreePicture(&destination);
  }
  FreePicture(&source);
}

TEST_F(EntryPoints, FrameCountsChooseOneRunOrTheFrameList) {
  struct Case {
    int32_t answer;  // -2: the host leaves the preset 1
    int32_t runs;
  };
  // Only a count above 1 leads to a list. 0 and -1 are treated like 1 and run the picture once.
  const Case cases[] = {{-2, 1}, {0, 1}, {1, 1}, {-1, 1}, {3, 3}};
  for (const Case& c : cases) {
    BufferHandle source = NewPicture(6, 4);
    BufferHandle destination = 0;
    BufferHandle frameSources[3] = {NewPicture(3, 2), NewPicture(5, 5), NewPicture(2, 7)};
    BufferHandle frameDestinations[3] = {0, 0, 0};
    // The script also collects notices and list queries, so each case needs a fresh one or the
    // earlier counts would add up.
    host = HostScript{};
    host.frameCount = c.answer;
    for (int i = 0; i < 3; ++i)
      host.frames.push_back({frameSources[i], 40 + i, &frameDestinations[i]});
    // The other answers must not lead to a list query. Clearing the frames also keeps the callback
    // from writing three entries if one came.
    if (c.answer != 3) host.frames.clear();
    HostCallbackRecord record = Record();
    ASSERT_EQ(RunDirect(source, &destination, &record), 1) << "answer " << c.answer;
    int32_t begins = 0;
    // Each run announces its beginning once, so the number of begin notices is the number of runs.
    for (const Notice& n : host.notices) begins += n.code == kProgressBegin;
    EXPECT_EQ(begins, c.runs) << "answer " << c.answer;
    EXPECT_EQ(host.frameListQueries, c.runs > 1 ? 1 : 0);
    EXPECT_NE(destination, 0u);
    if (c.runs > 1) {
      EXPECT_TRUE(host.listWasZeroFilled);
      for (int i = 0; i < 3; ++i) {
        BufferInfo info = {}, sourceInfo = {};
        ASSERT_NE(buf32GetInfo(frameDestinations[i], &info), 0) << "frame " << i;
        buf32GetInfo(frameSources[i], &sourceInfo);
        EXPECT_EQ(info.width, sourceInfo.width);
        EXPECT_EQ(info.height, sourceInfo.height);
      }
      // The host's own destination was allocated but never written.
      for (const StandinBufferCall& call : BufferCalls()) {
        if (call.op == kOpLock || call.op == kOpLine) {
          EXPECT_NE(call.handle, destination);
        }
      }
    }
    // FreePicture skips zero handles, which is what these are in the single runs.
    for (BufferHandle& b : frameDestinations) FreePicture(&b);
    for (BufferHandle& b : frameSources) FreePicture(&b);
    FreePicture(&destination);
    FreePicture(&source);
  }
}

TEST_F(EntryPoints, NoRecordRunsOnceWithTheDefaultSettings) {
  BufferHandle source = NewPicture(9, 5);
  BufferHandle withDefaults = 0, withNull = 0;
  CharcoalParams defaults = kDefaultParams;
  ASSERT_EQ(RunDirect(source, &withDefaults, nullptr, &defaults), 1);
  ASSERT_EQ(RunDirect(source, &withNull, nullptr, nullptr), 1);
  EXPECT_TRUE(ReadPicture(withDefaults) == ReadPicture(withNull));
  EXPECT_EQ(c32tEscPolls(), 0);
  FreePicture(&withDefaults);
  FreePicture(&withNull);
  FreePicture(&source);
}

}  // namespace
