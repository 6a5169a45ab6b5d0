// The three setting groups: what reaches the trackbars, the edit boxes and
// the pending values, and the range check of every committing command.
#include <stdlib.h>
#include <string.h>

#include "dialog_harness.h"

namespace {

using SettingControls = DialogTest;

// One recorded message box: its record as raw 32-bit words, so a test can compare all fields at
// once, and its text.
struct MessageBoxSeen {
  std::vector<int32_t> words;
  std::string text;
};

// Copies out the boxes recorded so far, in index order. The result is a snapshot: boxes shown
// later need another call.
std::vector<MessageBoxSeen> MessageBoxes() {
  std::vector<MessageBoxSeen> boxes;
  for (int32_t i = 0; i < c32tMessageBoxCount(); ++i) {
    MessageBoxRecord record = {};
    char text[300] = {};
    c32tMessageBox(i, &record, text, sizeof text);
    std::vector<int32_t> words(11);
    // The record is viewed as 11 words of 4 bytes, so it must not be larger than 44 bytes; a grown
    // record would write past the vector and needs a larger count here and in the expected list.
    memcpy(words.data(), &record, sizeof record);
    boxes.push_back({words, text});
  }
  return boxes;
}

// A box put into a bad state, then a committing command.
struct BadBoxCase {
  const char* what;
  int editId;
  const char* text;  // pasted: bypasses the box's digits-only filter
  int otherEditId;   // a second bad box, or 0
  const char* message;
  int focusId;
};

// Runs every case under each of the four commands, 24 dialogs in one test body. Each run makes the
// command fail, inspects the dialog that is still open, and then cancels it.
TEST_F(SettingControls, ACommittingCommandStopsAtTheFirstBadBox) {
  // The last case fixes the order of the checks: the level box is filled first, yet the balance
  // message and focus are expected, so balance is checked before level.
  const BadBoxCase cases[] = {
      {"empty stroke length", IDC_STROKE_EDIT, "", 0, "The value must be between 1 and 10.",
       IDC_STROKE_EDIT},
      {"stroke length 0", IDC_STROKE_EDIT, "0", 0, "The value must be between 1 and 10.",
       IDC_STROKE_EDIT},
      {"balance 11", IDC_BALANCE_EDIT, "11", 0, "The value must be between 0 and 10.",
       IDC_BALANCE_EDIT},
      {"level 101", IDC_LEVEL_EDIT, "101", 0, "The value must be between 0 and 100.",
       IDC_LEVEL_EDIT},
      {"not a number", IDC_LEVEL_EDIT, "x5", 0, "The value must be between 0 and 100.",
       IDC_LEVEL_EDIT},
      {"balance and level bad", IDC_LEVEL_EDIT, "101", IDC_BALANCE_EDIT,
       "The value must be between 0 and 10.", IDC_BALANCE_EDIT},
  };
  for (int command : {IDOK, IDC_ADD, IDC_PREVIEW, IDC_THUMBNAIL}) {
    for (const BadBoxCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", command " + std::to_string(command));
      // The fixture is set up once per test, not once per loop pass, so the recorded boxes, dialog
      // counts and host script are cleared by hand. Without this the expected single message box
      // would fail from the second pass on.
      c32tReset();
      feuitReset();
      host = HostScript{};
      // Renders are counted relative to this point, so those of earlier passes don't matter. The
      // one added later is the render made when the dialog opens.
      const size_t rendersBefore = ResultRenders().size();
      CharcoalParams params = {3, 7, 20};
      const int32_t outcome = RunDialog(
          kActionApply, &params,
          {
              [&](HWND d) {
                SetWindowTextA(Item(d, c.editId), c.text);
                if (c.otherEditId != 0) SetWindowTextA(Item(d, c.otherEditId), "11");
                Click(d, command);
              },
              [&](HWND d) {
                const std::vector<MessageBoxSeen> boxes = MessageBoxes();
                // Stops this step when no box was recorded, because the lines below index the
                // first one.
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].text, c.message);
                // Word 3 is copied from the record itself, since its value is not known
                // beforehand, and so always matches here. The separate check below only requires
                // it to be nonzero.
                const std::vector<int32_t> words = {0,   0, 0, boxes[0].words[3], 1, 509, 600, 200,
                                                    100, 0, 0};
                EXPECT_EQ(boxes[0].words, words);
                EXPECT_NE(boxes[0].words[3], 0);
                EXPECT_EQ(GetFocus(), Item(d, c.focusId));
                DWORD start = 0, end = 0;
                // The whole text must be selected, so that typing replaces the bad value: "101"
                // gives 0 to 3, and the empty box gives 0 to 0.
                SendMessageA(Item(d, c.focusId), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                             reinterpret_cast<LPARAM>(&end));
                EXPECT_EQ(start, 0u);
                EXPECT_EQ(end, static_cast<DWORD>(TextOf(d, c.focusId).size()));
                // Nothing went on: no run, no host dialog, the full layout.
                EXPECT_EQ(HostRuns(), 0);
                EXPECT_EQ(feuitAddCount(), 0);
                EXPECT_EQ(feuitPickCount(), 0);
                EXPECT_TRUE(Visible(d, IDC_PREVIEW));
                // The refused command left the dialog open, so it has to be cancelled for
                // RunDialog to return, here with 0.
                Click(d, IDCANCEL);
              },
          });
      EXPECT_EQ(outcome, 0);
      EXPECT_EQ(ResultRenders().size(), rendersBefore + 1) << "only the first render";
      EXPECT_EQ(params.level, 20) << "the caller's settings stay";
    }
  }
}

// Compares box and trackbar after the last key. Typing "101" passes through 1 and 10, both in
// range, and then 101, which is not, so the trackbar stays at 10. With "123" the box refuses the
// third digit, and 12 is out of range, leaving 1.
TEST_F(SettingControls, TypingReachesTheTrackbarOnlyWithAValueInRange) {
  struct Case {
    int editId, trackbarId;
    const char* typed;
    const char* shown;  // the box keeps at most its text limit
    int32_t position;   // of the trackbar afterwards
  };
  // Each keystroke is a change of its own: "11" passes through a valid "1".
  const Case cases[] = {
      {IDC_BALANCE_EDIT, IDC_BALANCE_TRACKBAR, "0", "0", 0},
      {IDC_STROKE_EDIT, IDC_STROKE_TRACKBAR, "0", "0", 7},
      {IDC_LEVEL_EDIT, IDC_LEVEL_TRACKBAR, "0", "0", 0},
      {IDC_BALANCE_EDIT, IDC_BALANCE_TRACKBAR, "123", "12", 1},
      {IDC_STROKE_EDIT, IDC_STROKE_TRACKBAR, "11", "11", 1},
      {IDC_LEVEL_EDIT, IDC_LEVEL_TRACKBAR, "1000", "100", 100},
      {IDC_LEVEL_EDIT, IDC_LEVEL_TRACKBAR, "101", "101", 10},
      {IDC_STROKE_EDIT, IDC_STROKE_TRACKBAR, "", "", 7},
      {IDC_BALANCE_EDIT, IDC_BALANCE_TRACKBAR, "9", "9", 9},
      {IDC_STROKE_EDIT, IDC_STROKE_TRACKBAR, "a4", "4", 4},
      {IDC_BALANCE_EDIT, IDC_BALANCE_TRACKBAR, "07", "07", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("box ") + std::to_string(c.editId) + " typed '" + c.typed + "'");
    // These are the positions a trackbar keeps if no valid value is typed: the stroke length cases
    // "0" and "" therefore expect 7.
    CharcoalParams params = {3, 7, 20};
    RunDialog(kActionApply, &params,
              {
                  [&](HWND d) {
                    // Under Wine the up-down control narrows its box below three digits'
                    // width; a box that takes no more than fits would hide the limit.
                    RECT box = ClientRectOf(d, c.editId);
                    SetWindowPos(Item(d, c.editId), nullptr, 0, 0, 80, box.bottom - box.top,
                                 SWP_NOMOVE | SWP_NOZORDER);
                    // The limit is the digit count of the range's largest value: three for 100,
                    // two for 10.
                    EXPECT_EQ(SendMessageA(Item(d, c.editId), EM_GETLIMITTEXT, 0, 0),
                              c.editId == IDC_LEVEL_EDIT ? 3 : 2);
                    TypeInto(d, c.editId, c.typed);
                    EXPECT_EQ(TextOf(d, c.editId), c.shown);
                    EXPECT_EQ(TrackbarPos(d, c.trackbarId), c.position);
                    Click(d, IDCANCEL);
                  },
              });
  }
}

// Each box as the dialog made it, narrowed by its up-down control: typed key
// by key, the range's largest value shows whole, reaches the trackbar and is
// what OK applies.
TEST_F(SettingControls, EachRangesLargestValueCanBeTyped) {
  struct Case {
    int group;
    const char* typed;
    CharcoalParams applied;
  };
  // Only the typed group's value differs from the starting 3, 7, 20, so a value landing in the
  // wrong group is caught too.
  const Case cases[] = {{kBalance, "10", {10, 7, 20}},
                        {kStrokeLength, "10", {3, 10, 20}},
                        {kLevel, "100", {3, 7, 100}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    host = HostScript{};
    const GroupIds ids = kGroupIds[c.group];
    CharcoalParams params = {3, 7, 20};
    EXPECT_EQ(RunDialog(kActionApply, &params,
                        {
                            [&](HWND d) {
                              // Left and right margin of one pixel each. Wider margins would take
                              // room from the digits in a box already narrowed by its up-down
                              // control.
                              EXPECT_EQ(SendMessageA(Item(d, ids.edit), EM_GETMARGINS, 0, 0),
                                        MAKELONG(1, 1));
                              TypeInto(d, ids.edit, c.typed);
                              EXPECT_EQ(TextOf(d, ids.edit), c.typed);
                              EXPECT_EQ(TrackbarPos(d, ids.trackbar), atoi(c.typed));
                              Click(d, IDOK);
                            },
                        }),
              1);
    EXPECT_EQ(params.balance, c.applied.balance);
    EXPECT_EQ(params.strokeLength, c.applied.strokeLength);
    EXPECT_EQ(params.level, c.applied.level);
    ExpectRenderOf(source_, destination_, c.applied);
    // Each case's OK produces a new destination picture, so this one is released before the next
    // run.
    FreePicture(&destination_);
  }
}

// Starts from the defaults 5, 5, 50, since no settings are passed. The box follows the thumb at
// each step, but a render needs both the release and a tick after it.
TEST_F(SettingControls, DraggingShowsTheValueAndSettlesOnRelease) {
  std::vector<std::string> shown;
  size_t rendersAtStart = 0;
  RunDialog(
      kActionApply, nullptr,
      {
          [&](HWND d) {
            rendersAtStart = ResultRenders().size();
            // Collects the box text during the drag from 5 to 8, which should give "6", "7", "8".
            // The list is checked after the dialog has closed.
            DragThumbTo(Item(d, IDC_BALANCE_TRACKBAR), 8, Item(d, IDC_BALANCE_EDIT), &shown);
            Tick(d);
            EXPECT_EQ(ResultRenders().size(), rendersAtStart) << "nothing settled while dragging";
            ReleaseThumb(Item(d, IDC_BALANCE_TRACKBAR));
            EXPECT_EQ(TextOf(d, IDC_BALANCE_EDIT), "8");
            Tick(d);
            // Must hold before the next line, which takes the newest render to be the one caused
            // by the release.
            ASSERT_EQ(ResultRenders().size(), rendersAtStart + 1);
            ExpectRenderOf(PreviewData(d, IDC_SOURCE_PREVIEW)[1], ResultRenders().back().image,
                           {8, 5, 50});
            Tick(d);
            Tick(d);
            EXPECT_EQ(ResultRenders().size(), rendersAtStart + 1) << "later ticks render nothing";
            Click(d, IDCANCEL);
          },
      });
  EXPECT_EQ(shown, (std::vector<std::string>{"6", "7", "8"}));
}

// From the defaults 5, 5, 50, Page Down adds 1 to balance and stroke length but 10 to level, while
// the arrow keys in a box change its value by 1.
TEST_F(SettingControls, KeysMoveByThePageOrByOne) {
  struct Case {
    const char* what;
    int target;  // the control the key goes to
    UINT key;
    CharcoalParams settled;
  };
  const Case cases[] = {
      {"Page Down on balance", IDC_BALANCE_TRACKBAR, VK_NEXT, {6, 5, 50}},
      {"Page Down on stroke length", IDC_STROKE_TRACKBAR, VK_NEXT, {5, 6, 50}},
      {"Page Down on level", IDC_LEVEL_TRACKBAR, VK_NEXT, {5, 5, 60}},
      {"up arrow in the level box", IDC_LEVEL_EDIT, VK_UP, {5, 5, 51}},
      {"down arrow in the stroke box", IDC_STROKE_EDIT, VK_DOWN, {5, 4, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDialog(kActionApply, nullptr,
              {
                  [&](HWND d) {
                    const size_t before = ResultRenders().size();
                    PressKey(Item(d, c.target), c.key);
                    for (int i = 0; i < 3; ++i) {
                      // Reads the settings as an array starting at balance. This relies on
                      // balance, stroke length and level lying next to each other with one type,
                      // in the same order as kGroupIds; reordering either breaks the check.
                      EXPECT_EQ(TrackbarPos(d, kGroupIds[i].trackbar), (&c.settled.balance)[i]);
                      EXPECT_EQ(TextOf(d, kGroupIds[i].edit),
                                std::to_string((&c.settled.balance)[i]));
                    }
                    Tick(d);
                    ASSERT_EQ(ResultRenders().size(), before + 1);
                    ExpectRenderOf(PreviewData(d, IDC_SOURCE_PREVIEW)[1],
                                   ResultRenders().back().image, c.settled);
                    Click(d, IDCANCEL);
                  },
              });
  }
}

TEST_F(SettingControls, TheUpDownArrowStepsByOne) {
  RunDialog(kActionApply, nullptr,
            {
                [&](HWND d) {
                  HWND upDown = Item(d, IDC_LEVEL_UPDOWN);
                  RECT client = {};
                  GetClientRect(upDown, &client);
                  // A quarter of the way down is the middle of the upper arrow, the one that
                  // increases the value.
                  const LPARAM upperHalf = MAKELPARAM(client.right / 2, client.bottom / 4);
                  SendMessageA(upDown, WM_LBUTTONDOWN, MK_LBUTTON, upperHalf);
                  // Sent straight after the press, with no messages pumped between, so the
                  // control's auto-repeat cannot add steps and 50 becomes exactly 51.
                  SendMessageA(upDown, WM_LBUTTONUP, 0, upperHalf);
                  EXPECT_EQ(TextOf(d, IDC_LEVEL_EDIT), "51");
                  EXPECT_EQ(TrackbarPos(d, IDC_LEVEL_TRACKBAR), 51);
                  Tick(d);
                  ExpectRenderOf(PreviewData(d, IDC_SOURCE_PREVIEW)[1],
                                 ResultRenders().back().image, {5, 5, 51});
                  Click(d, IDCANCEL);
                },
            });
}

}  // namespace
