// The stand-in picker, add dialog and clip lists: records kept, scripted
// answers given, outputs written only for a pick, clip lists that remember
// what they are told and object to handles they never issued.
#include <gtest/gtest.h>
#include <string.h>

#include "record_words.h"
#include "standin_controls.h"
#include "z32clips.h"
#include "z32feui.h"

namespace {

int32_t Word(const void* address) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(address));
}

int gOwner;

struct PickOutcome {
  int32_t result;
  bool outputsWritten;
};

TEST(PickDialog, WritesItsChoiceOnlyWhenItPicked) {
  // Only kPickChosen counts as a pick. The results 2 and -1 are nonzero too, yet must leave both
  // outputs at 0.
  const PickOutcome kOutcomes[] = {{kPickChosen, true}, {0, false}, {2, false}, {-1, false}};
  for (const PickOutcome& outcome : kOutcomes) {
    SCOPED_TRACE(outcome.result);
    feuitReset();
    feuitScriptPick(outcome.result, 0x3A7C0F11u, 77);
    // Both outputs must start at 0: another preset is a violation, and 0 is how an unwritten
    // output is recognised below.
    int32_t chosen = 0;
    int32_t display = 0;
    int32_t record[12] = {1, 0, 0, 1, 11, 16, 17, 18, 19, 0, Word(&chosen), Word(&display)};
    EXPECT_EQ(z32ShowPickDlg(PickRecordWords(record), &gOwner), outcome.result);
    EXPECT_EQ(chosen, outcome.outputsWritten ? 0x3A7C0F11 : 0);
    EXPECT_EQ(display, outcome.outputsWritten ? 77 : 0);
    ASSERT_EQ(feuitPickCount(), 1);
    int32_t kept[12] = {};
    ASSERT_NE(feuitPickRecord(0, kept), 0);
    EXPECT_EQ(memcmp(kept, record, sizeof kept), 0);
    EXPECT_EQ(feuitViolations(), 0);
  }
}

TEST(PickDialog, ObjectsToOutputsNotPresetTo0) {
  feuitReset();
  // Only this output breaks the rule, hence exactly one violation.
  int32_t chosen = 5;
  int32_t display = 0;
  int32_t record[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, Word(&chosen), Word(&display)};
  z32ShowPickDlg(PickRecordWords(record), &gOwner);
  EXPECT_EQ(feuitViolations(), 1);
}

TEST(AddDialog, KeepsRecordCommitNameAndSettings) {
  feuitReset();
  char styleName[36] = "ZPICharcoal-5-5-50";
  CharcoalParams params = {5, 5, 50};
  int32_t record[11] = {0x3A7C0F11, Word(styleName), Word(&params), 12};
  // The name starts at word 4 and has the remaining 7 words, 28 bytes; this text takes 15 with its
  // terminator.
  strcpy(reinterpret_cast<char*>(record + 4), "Charcoal Setup");
  const int32_t kResults[] = {1, 0};
  for (int32_t result : kResults) {
    feuitScriptAdd(result);
    // The result doubles as the commit argument, so kept record 0 must show commit 1 and record 1
    // commit 0.
    EXPECT_EQ(z32ShowAddDlg(AddRecordWords(record), &gOwner, result), result);
  }
  // The record holds only addresses, which stay the same after these changes. The checks on name
  // and level pass only if the dialog copied what they point to.
  strcpy(styleName, "changed");
  params.level = 99;

  ASSERT_EQ(feuitAddCount(), 2);
  int32_t kept[11] = {};
  int32_t commit = -1;
  ASSERT_NE(feuitAddRecord(0, kept, &commit), 0);
  EXPECT_EQ(memcmp(kept, record, sizeof kept), 0);
  EXPECT_EQ(commit, 1);
  ASSERT_NE(feuitAddRecord(1, kept, &commit), 0);
  EXPECT_EQ(commit, 0);
  char keptName[64] = "";
  ASSERT_NE(feuitAddStyleName(0, keptName, sizeof keptName), 0);
  EXPECT_STREQ(keptName, "ZPICharcoal-5-5-50");
  CharcoalParams keptParams = {};
  ASSERT_NE(feuitAddParams(0, &keptParams), 0);
  EXPECT_EQ(keptParams.level, 50);
  EXPECT_EQ(feuitViolations(), 0);
}

TEST(AddDialog, ObjectsToABadRecord) {
  char styleName[36] = "ZPICharcoal-5-5-50";
  CharcoalParams params = {5, 5, 50};
  int32_t wrongSize[11] = {1, Word(styleName), Word(&params), 11};
  int32_t noName[11] = {1, 0, Word(&params), 12};
  int32_t good[11] = {1, Word(styleName), Word(&params), 12};
  // Each case has a single fault: 11 in word 3 where 12 is expected, no style name address, or a
  // commit that is neither 0 nor 1.
  struct {
    int32_t* record;
    int32_t commit;
  } const kBad[] = {{wrongSize, 0}, {noName, 0}, {good, 2}};
  for (const auto& bad : kBad) {
    feuitReset();
    z32ShowAddDlg(AddRecordWords(bad.record), &gOwner, bad.commit);
    EXPECT_EQ(feuitViolations(), 1);
  }
}

class ClipLists : public ::testing::Test {
 protected:
  void SetUp() override {
    clipstReset();
    // Compared with the count at the end, so every test must destroy the lists it creates, and
    // lists alive earlier are not blamed on it.
    liveBefore_ = clipstLiveLists();
  }
  void TearDown() override { EXPECT_EQ(clipstLiveLists(), liveBefore_); }
  int32_t liveBefore_ = 0;
};

bool SameRecord(const ClipAttributeRecord& a, const ClipAttributeRecord& b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

// The module's use: read the attributes, change its words, apply them.
TEST_F(ClipLists, RememberWhatTheyAreTold) {
  int32_t list = z32CreateIIO(0);
  // The unsigned cast lets a handle with its top bit set, negative as int32_t, still count as
  // large.
  EXPECT_GT(static_cast<uint32_t>(list), 0xFFFFu);
  EXPECT_EQ(clipstLiveLists(), liveBefore_ + 1);
  ClipAttributeRecord fresh = {};
  ASSERT_NE(z32IIOAction(list, kClipReadAttributes, 0, &fresh), 0);
  int32_t nonzero = 0;
  for (int32_t word : fresh.words) nonzero += word != 0;
  EXPECT_EQ(nonzero, kClipRecordWords) << "a fresh list reports recognisable words";

  ClipAttributeRecord changed = fresh;
  for (const ClipAttribute& attribute : kFrameClipAttributes) {
    // Offsets are in bytes and words are 4 bytes wide, so offset 8 would be words[2].
    changed.words[attribute.offset / 4] = attribute.value;
  }
  ASSERT_NE(z32IIOAction(list, kClipApplyAttributes, 0, &changed), 0);
  ClipAttributeRecord again = {};
  z32IIOAction(list, kClipReadAttributes, 0, &again);
  EXPECT_TRUE(SameRecord(again, changed));

  // The three actions are read, apply, read; creating the list is not logged. Entry 0 must still
  // equal fresh after the apply, so the log keeps each record as it was at the time.
  ASSERT_EQ(clipstActionCount(), 3);
  int32_t action = 0;
  ClipAttributeRecord kept = {};
  ASSERT_NE(clipstAction(1, &action, &kept), 0);
  EXPECT_EQ(action, kClipApplyAttributes);
  EXPECT_TRUE(SameRecord(kept, changed));
  ASSERT_NE(clipstAction(0, &action, &kept), 0);
  EXPECT_EQ(action, kClipReadAttributes);
  EXPECT_TRUE(SameRecord(kept, fresh));

  EXPECT_NE(z32DestroyIIO(list), 0);
  EXPECT_EQ(clipstViolations(), 0);
}

TEST_F(ClipLists, StartWithTheScriptedRecord) {
  ClipAttributeRecord initial;
  // Every word gets a different value, so swapped or shifted words show up.
  for (int32_t i = 0; i < kClipRecordWords; ++i) initial.words[i] = 1000 + i;
  clipstSetInitialRecord(&initial);
  int32_t list = z32CreateIIO(0);
  ClipAttributeRecord read = {};
  z32IIOAction(list, kClipReadAttributes, 0, &read);
  EXPECT_TRUE(SameRecord(read, initial));
  z32DestroyIIO(list);
  clipstReset();
}

TEST_F(ClipLists, HandlesAreDistinctAndNeverReused) {
  int32_t first = z32CreateIIO(0);
  z32DestroyIIO(first);
  // Created after the first is destroyed, when a freed handle could be handed out again.
  // Destroying the stale handle must fail with one violation and leave the second list alive.
  int32_t second = z32CreateIIO(0);
  EXPECT_NE(first, second);
  EXPECT_EQ(z32DestroyIIO(first), 0);
  EXPECT_EQ(clipstViolations(), 1);
  z32DestroyIIO(second);
}

TEST_F(ClipLists, ObjectToUnknownHandlesAndBadActions) {
  int32_t list = z32CreateIIO(0);
  ClipAttributeRecord record = {};
  // Five faults, one violation each: two destroys of unknown handles, a read through an unknown
  // handle, an unknown action, and a null record. The real list survives them and is destroyed
  // last.
  z32DestroyIIO(list + 1);
  z32DestroyIIO(0);
  z32IIOAction(list + 1, kClipReadAttributes, 0, &record);
  z32IIOAction(list, 3, 0, &record);
  z32IIOAction(list, kClipReadAttributes, 0, nullptr);
  EXPECT_EQ(clipstViolations(), 5);
  z32DestroyIIO(list);
}

}  // namespace
