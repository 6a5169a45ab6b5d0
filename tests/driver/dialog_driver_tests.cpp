// The two driver operations only the settings dialog calls: FinishDialog and
// PrepareFrameClips, linked in directly for the inputs the dialog never
// hands them (stale handles, counts of 0 and -1); the dialog tests reach
// them through the module. FinishDialog ends a real modal dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "../../host/z32base.h"
#include "../../host/z32clips.h"
#include "../../plugin/processing_driver.h"
#include "../../standin/standin_controls.h"

namespace {

// Travels through the dialog's creation parameter: the inputs go in, and FinishDialog's return
// value comes back in result.
struct FinishCase {
  int32_t outcome;
  int32_t frameCount;
  BufferHandle* destination;
  FrameEntry* frames;
  int32_t result;
};

// Calls FinishDialog while the dialog is still being initialised, so the modal loop ends at once
// and needs no user input. The other messages get the default handling.
INT_PTR CALLBACK FinishingDialog(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  auto* c = reinterpret_cast<FinishCase*>(lParam);
  c->result = FinishDialog(dialog, c->outcome, c->destination, c->frameCount, c->frames);
  return TRUE;
}

// An empty modal dialog template: DLGTEMPLATE with no menu, class or title.
INT_PTR RunFinishingDialog(FinishCase* c) {
  // Zeros do most of the work here: the 18 bytes of DLGTEMPLATE are followed by three zero words
  // for menu, class and title, 24 of the 32 bytes. The dialog manager requires the template to be
  // aligned on four bytes.
  alignas(4) WORD templateWords[16] = {};
  auto* dialogTemplate = reinterpret_cast<DLGTEMPLATE*>(templateWords);
  dialogTemplate->style = WS_POPUP | DS_MODALFRAME;
  dialogTemplate->cx = 40;
  dialogTemplate->cy = 20;
  return DialogBoxIndirectParamA(GetModuleHandleA(nullptr), dialogTemplate, nullptr,
                                 FinishingDialog, reinterpret_cast<LPARAM>(c));
}

TEST(FinishDialog, EndsTheDialogAndReleasesOnFailure) {
  struct Case {
    int32_t outcome, frameCount;
    bool singleReleased, framesReleased;
  };
  // A nonzero outcome keeps everything. Outcome 0 releases the single picture for a count of 1 and
  // the frames for 3, but nothing for 0 or -1; ReleaseFrameDestinations differs there and gives
  // back the picture.
  const Case cases[] = {
      {1, 1, false, false}, {1, 3, false, false}, {0, 1, true, false},
      {0, 3, false, true},  {0, 0, false, false}, {0, -1, false, false},
  };
  for (const Case& c : cases) {
    BufferHandle single = z32tNewImage(4, 4);
    BufferHandle frameDestinations[3] = {z32tNewImage(2, 2), 0, z32tNewImage(3, 1)};
    // A stale handle among them is zeroed, not freed.
    frameDestinations[1] = z32tNewImage(1, 1);
    // Freed by value, so the variable keeps the dead handle number.
    buf32Free(frameDestinations[1]);
    FrameEntry frames[3] = {};
    for (int i = 0; i < 3; ++i) frames[i].destination = &frameDestinations[i];
    const int32_t liveBefore = z32tLiveBuffers();

    // The result starts at -1, which neither outcome produces, so a dialog procedure that never
    // ran would show up.
    FinishCase run = {c.outcome, c.frameCount, &single, frames, -1};
    EXPECT_EQ(RunFinishingDialog(&run), c.outcome != 0 ? 1 : 0)
        << "outcome " << c.outcome << " frames " << c.frameCount;
    EXPECT_EQ(run.result, c.outcome != 0 ? 1 : 0);
    EXPECT_EQ(single == 0, c.singleReleased) << "outcome " << c.outcome << " frames " << c.frameCount;
    for (BufferHandle d : frameDestinations) {
      if (c.framesReleased) {
        EXPECT_EQ(d, 0u);
      }
    }
    if (!c.framesReleased) {
      EXPECT_NE(frameDestinations[0], 0u);
    }
    // Three destinations count as two releases, because the stale one was no longer live when
    // liveBefore was taken.
    const int32_t released = (c.singleReleased ? 1 : 0) + (c.framesReleased ? 2 : 0);
    EXPECT_EQ(z32tLiveBuffers(), liveBefore - released);

    ReleaseBuffer(&single);
    // This also passes over the stale and the already zeroed handles; the closing check expects no
    // violation from either.
    for (BufferHandle& d : frameDestinations) ReleaseBuffer(&d);
  }
  EXPECT_EQ(z32tViolations(), 0);
  EXPECT_EQ(z32tLiveBuffers(), 0);
}

std::vector<uint8_t> listSeen;
// Copies the list before writing to it, so the test sees what the module handed over. The 99 in
// the last entry then shows whether the caller gets that same list back.
int32_t HOSTCALL FillFrameList(int32_t code, int32_t, int32_t, uintptr_t data) {
  if (code == kQueryFrameList) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    listSeen.assign(bytes, bytes + 3 * sizeof(FrameEntry));
    reinterpret_cast<FrameEntry*>(data)[2].passThrough = 99;
  }
  return 0;
}

TEST(PrepareFrameClips, FillsTheListAndSetsTheClipAttributes) {
  clipstReset();
  int32_t initial[21];
  // Distinct values from 1000 to 1020 make any word that is overwritten or moved by mistake stand
  // out.
  for (int i = 0; i < 21; ++i) initial[i] = 1000 + i;
  clipstSetInitialRecord(initial);
  HostCallbackRecord record = {0, FillFrameList, 0, 0, 100};
  int32_t clipList = 0;
  FrameEntry* frames = nullptr;
  PrepareFrameClips(&clipList, 3, &frames, &record);

  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(listSeen, std::vector<uint8_t>(36, 0)) << "a zero-filled list of three entries";
  EXPECT_EQ(frames[2].passThrough, 99) << "the host filled the module's list";
  EXPECT_NE(clipList, 0);
  EXPECT_EQ(clipstLiveLists(), 1);
  ASSERT_EQ(clipstActionCount(), 2);
  int32_t action = 0, words[21] = {};
  clipstAction(0, &action, words);
  EXPECT_EQ(action, 2) << "read the attributes first";
  clipstAction(1, &action, words);
  EXPECT_EQ(action, 1) << "then apply them";
  // The indexes are written as byte offsets divided by four: 32 / 4 is word 8 and 72 / 4 is word
  // 18. Six words change, and the other fifteen must come through as read, such as word 1 with
  // 1001.
  int32_t expected[21];
  for (int i = 0; i < 21; ++i) expected[i] = initial[i];
  expected[32 / 4] = 528;
  expected[40 / 4] = 1;
  expected[48 / 4] = 1;
  expected[60 / 4] = 64;
  expected[64 / 4] = 64;
  expected[72 / 4] = 0;
  for (int i = 0; i < 21; ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i;
  // Both the clip list and the frame list belong to the caller, which has to release each with its
  // own function.
  z32DestroyIIO(clipList);
  FreeFrameList(frames);
  EXPECT_EQ(clipstViolations(), 0);
}

}  // namespace
