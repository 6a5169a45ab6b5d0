// The three setting groups: what reaches the trackbars, the edit boxes and
// the pending values, and the range check of every committing command.
#include <string.h>

#include "dialog_harness.h"

namespace {

using SettingControls = DialogTest;

// One recorded message box: its record copied as raw 32-bit words, so that a test can compare the
// whole of it with a list, and the message it showed.
struct MessageBoxSeen {
  std::vector<int32_t> words;
  std::string text;
};

// A value as its box shows it.
std::string Text(int32_t value) { return std::to_string(value); }

// What the box's check says of a value outside the setting's range.
std::string RangeMessage(int group) {
  // The range comes from the settings table, so the expected sentence follows a changed limit
  // without an edit here.
  const SettingRange& range = kSettings[group].range;
  return "The value must be between " + Text(range.minimum) + " and " + Text(range.maximum) + ".";
}

// Copies out the boxes recorded so far, lowest index first. The result is a snapshot: a box shown
// later is not in it, so a step calls this after the click it wants to see.
std::vector<MessageBoxSeen> MessageBoxes() {
  std::vector<MessageBoxSeen> boxes;
  for (int32_t i = 0; i < c32tMessageBoxCount(); ++i) {
    MessageBoxRecord record = {};
    char text[300] = {};
    c32tMessageBox(i, &record, text, sizeof text);
    // The copy below takes sizeof record bytes, so these 11 words (44 bytes) have to cover a whole
    // MessageBoxRecord. If the record grows, this count and the expected list in the test must
    // grow with it.
    std::vector<int32_t> words(11);
    memcpy(words.data(), &record, sizeof record);
    boxes.push_back({words, text});
  }
  return boxes;
}

// A box put into a bad state, then a committing command.
struct BadBoxCase {
  const char* what;
  int group;
  std::string text;  // pasted: bypasses the box's digits-only filter
  int otherGroup;    // whose box is also bad (one past its largest value), or -1
  int focusGroup;    // the first bad box, whose range the message gives
};

// Opens one dialog for each pair of command and case, 4 x 6 = 24 in all. The first step spoils the
// box or boxes and clicks the command; the second finds the dialog still open and looks at the
// message, the focus and the selection before it cancels.
TEST_F(SettingControls, ACommittingCommandStopsAtTheFirstBadBox) {
  // In the last case the level box is the main one, but balance is bad too, and the message and
  // focus must be balance's: the boxes are checked with balance ahead of level, and the check
  // stops at the first failure.
  const BadBoxCase cases[] = {
      {"empty stroke length", kStrokeLength, "", -1, kStrokeLength},
      {"stroke length below", kStrokeLength, Text(kStrokeLengthRange.minimum - 1), -1,
       kStrokeLength},
      {"balance above", kBalance, Text(kBalanceRange.maximum + 1), -1, kBalance},
      {"level above", kLevel, Text(kLevelRange.maximum + 1), -1, kLevel},
      {"not a number", kLevel, "x5", -1, kLevel},
      {"balance and level bad", kLevel, Text(kLevelRange.maximum + 1), kBalance, kBalance},
  };
  for (int command : {IDOK, IDC_ADD, IDC_PREVIEW, IDC_THUMBNAIL}) {
    for (const BadBoxCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", command " + std::to_string(command));
      const int focusId = kGroupIds[c.focusGroup].edit;
      // The counts below are exact for a single run, so what earlier rounds recorded and scripted
      // has to go first. The renders are counted from a starting size instead.
      c32tReset();
      feuitReset();
      host = HostScript{};
      const size_t rendersBefore = ResultRenders().size();
      CharcoalParams params = {3, 7, 20};
      const int32_t outcome = RunDialog(
          kActionApply, &params,
          {
              [&](HWND d) {
                SetWindowTextA(Item(d, kGroupIds[c.group].edit), c.text.c_str());
                if (c.otherGroup >= 0) {
                  // One past the maximum is the nearest value that fails, so this box would be
                  // refused by itself as well.
                  const std::string above = Text(kSettings[c.otherGroup].range.maximum + 1);
                  SetWindowTextA(Item(d, kGroupIds[c.otherGroup].edit), above.c_str());
                }
                Click(d, command);
              },
              [&](HWND d) {
                const std::vector<MessageBoxSeen> boxes = MessageBoxes();
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].text, RangeMessage(c.focusGroup));
                // Word 3 is taken from the record itself, so this comparison says nothing about
                // it; the check after it only asks that it is not zero. The other ten words must
                // match exactly.
                const std::vector<int32_t> words = {0,   0, 0, boxes[0].words[3], 1, 509, 600, 200,
                                                    100, 0, 0};
                EXPECT_EQ(boxes[0].words, words);
                EXPECT_NE(boxes[0].words[3], 0);
                EXPECT_EQ(GetFocus(), Item(d, focusId));
                DWORD start = 0, end = 0;
                // EM_GETSEL writes both ends through the pointers. From 0 to the text's length
                // means that the whole bad value is selected, so the next key replaces it. For the
                // empty box both ends are 0.
                SendMessageA(Item(d, focusId), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                             reinterpret_cast<LPARAM>(&end));
                EXPECT_EQ(start, 0u);
                EXPECT_EQ(end, static_cast<DWORD>(TextOf(d, focusId).size()));
                // Nothing went on: no run, no host dialog, the full layout.
                EXPECT_EQ(HostRuns(), 0);
                EXPECT_EQ(feuitAddCount(), 0);
                EXPECT_EQ(feuitPickCount(), 0);
                EXPECT_TRUE(Visible(d, IDC_PREVIEW));
                Click(d, IDCANCEL);
              },
          });
      // RunDialog gives 0 for a cancelled dialog, against the 1 that the test of the largest
      // values expects after OK.
      EXPECT_EQ(outcome, 0);
      EXPECT_EQ(ResultRenders().size(), rendersBefore + 1) << "only the first render";
      EXPECT_EQ(params.level, 20) << "the caller's settings stay";
    }
  }
}

// Each case opens its own dialog from the same start values, types into one box and compares both
// the text left in the box and the trackbar's position. The two differ on purpose: text out of
// range stays visible while the trackbar keeps the last good value.
TEST_F(SettingControls, TypingReachesTheTrackbarOnlyWithAValueInRange) {
  struct Case {
    int group;
    std::string typed;
    std::string shown;  // the box keeps at most its text limit, the largest value's digits
    int32_t position;   // of the trackbar afterwards
  };
  // In the order balance, stroke length, level. A case whose text never gives a value in range
  // expects its trackbar still at the number here, such as 7 for the emptied stroke length box.
  const CharcoalParams start = {3, 7, 20};
  const SettingRange& balance = kBalanceRange;
  const SettingRange& stroke = kStrokeLengthRange;
  const SettingRange& level = kLevelRange;
  // Each keystroke is a change of its own: the trackbar follows the last text
  // that was a value in range ("101" passes through "10").
  const auto throughPrefixes = [&](int group, const std::string& shown) {
    // Works out where the trackbar ends by reading the text one character longer each time, as
    // typing does. It starts from the start value, which stays if no prefix is in range.
    const SettingRange& range = kSettings[group].range;
    int32_t position = start.*kSettings[group].field;
    for (size_t n = 1; n <= shown.size(); ++n) {
      const int32_t value = std::stoi(shown.substr(0, n));
      // A value is in range exactly when clamping leaves it unchanged.
      if (value == ClampSetting(value, range)) position = value;
    }
    return position;
  };
  // Values past the range; the balance's with one digit more than its box takes.
  const std::string balanceAbove = Text(balance.maximum + 2),
                    strokeAbove = Text(stroke.maximum + 1), levelAbove = Text(level.maximum + 1);
  // The box is cut to the maximum's digit count, so the values just above a maximum must have no
  // more digits than the maximum itself, or the shown text would be shorter than expected here. A
  // letter is dropped ("a4" leaves "4"), while a leading zero stays in the text and is read as 7.
  const Case cases[] = {
      {kBalance, Text(balance.minimum), Text(balance.minimum), balance.minimum},
      {kStrokeLength, Text(stroke.minimum - 1), Text(stroke.minimum - 1), start.strokeLength},
      {kLevel, Text(level.minimum), Text(level.minimum), level.minimum},
      {kBalance, balanceAbove + "3", balanceAbove, throughPrefixes(kBalance, balanceAbove)},
      {kStrokeLength, strokeAbove, strokeAbove, throughPrefixes(kStrokeLength, strokeAbove)},
      {kLevel, Text(level.maximum) + "0", Text(level.maximum), level.maximum},
      {kLevel, levelAbove, levelAbove, throughPrefixes(kLevel, levelAbove)},
      {kStrokeLength, "", "", start.strokeLength},
      {kBalance, "9", "9", 9},
      {kStrokeLength, "a4", "4", 4},
      {kBalance, "07", "07", 7},
  };
  for (const Case& c : cases) {
    const GroupIds ids = kGroupIds[c.group];
    SCOPED_TRACE("box " + Text(ids.edit) + " typed '" + c.typed + "'");
    CharcoalParams params = start;
    RunDialog(kActionApply, &params,
              {
                  [&](HWND d) {
                    // Under Wine the up-down control narrows its box below three digits'
                    // width; a box that takes no more than fits would hide the limit.
                    RECT box = ClientRectOf(d, ids.edit);
                    SetWindowPos(Item(d, ids.edit), nullptr, 0, 0, 80, box.bottom - box.top,
                                 SWP_NOMOVE | SWP_NOZORDER);
                    // The limit is the number of digits in the setting's maximum: a maximum of 100
                    // would give 3.
                    EXPECT_EQ(SendMessageA(Item(d, ids.edit), EM_GETLIMITTEXT, 0, 0),
                              static_cast<LRESULT>(Text(kSettings[c.group].range.maximum).size()));
                    TypeInto(d, ids.edit, c.typed.c_str());
                    EXPECT_EQ(TextOf(d, ids.edit), c.shown);
                    EXPECT_EQ(TrackbarPos(d, ids.trackbar), c.position);
                    Click(d, IDCANCEL);
                  },
              });
  }
}

// Each box as the dialog made it, narrowed by its up-down control: typed key
// by key, the range's largest value shows whole, reaches the trackbar and is
// what OK applies.
TEST_F(SettingControls, EachRangesLargestValueCanBeTyped) {
  // Unlike the test before it, this one leaves the box at the width the dialog gave it, since that
  // width is what could cut the largest value short.
  for (int group : {kBalance, kStrokeLength, kLevel}) {
    const Setting& setting = kSettings[group];
    const std::string typed = Text(setting.range.maximum);
    SCOPED_TRACE(typed);
    host = HostScript{};
    const GroupIds ids = kGroupIds[group];
    CharcoalParams params = {3, 7, 20};
    CharcoalParams applied = params;
    // The setting's member pointer changes just the one field, so the three comparisons after the
    // run also show that OK left the other two settings at their start values.
    applied.*setting.field = setting.range.maximum;
    EXPECT_EQ(RunDialog(kActionApply, &params,
                        {
                            [&](HWND d) {
                              // EM_GETMARGINS packs the left margin in the low word and the right
                              // one in the high word. One pixel on each side leaves the narrowed
                              // box the room for its digits.
                              EXPECT_EQ(SendMessageA(Item(d, ids.edit), EM_GETMARGINS, 0, 0),
                                        MAKELONG(1, 1));
                              TypeInto(d, ids.edit, typed.c_str());
                              EXPECT_EQ(TextOf(d, ids.edit), typed);
                              EXPECT_EQ(TrackbarPos(d, ids.trackbar), setting.range.maximum);
                              Click(d, IDOK);
                            },
                        }),
              1);
    EXPECT_EQ(params.balance, applied.balance);
    EXPECT_EQ(params.strokeLength, applied.strokeLength);
    EXPECT_EQ(params.level, applied.level);
    ExpectRenderOf(source_, destination_, applied);
    // OK has put a picture into destination_. It is freed in each round, so that the next one
    // starts without it.
    FreePicture(&destination_);
  }
}

TEST_F(SettingControls, DraggingShowsTheValueAndSettlesOnRelease) {
  std::vector<std::string> shown;
  size_t rendersAtStart = 0;
  RunDialog(
      kActionApply, nullptr,
      {
          [&](HWND d) {
            // Counted inside the step because opening the dialog has already rendered; only what
            // the drag adds matters.
            rendersAtStart = ResultRenders().size();
            // The thumb is still held when this returns, and shown has gathered the box's text
            // along the way. The tick that follows therefore runs in the middle of a drag and must
            // render nothing.
            DragThumbTo(Item(d, IDC_BALANCE_TRACKBAR), 8, Item(d, IDC_BALANCE_EDIT), &shown);
            Tick(d);
            EXPECT_EQ(ResultRenders().size(), rendersAtStart) << "nothing settled while dragging";
            ReleaseThumb(Item(d, IDC_BALANCE_TRACKBAR));
            EXPECT_EQ(TextOf(d, IDC_BALANCE_EDIT), "8");
            Tick(d);
            ASSERT_EQ(ResultRenders().size(), rendersAtStart + 1);
            // Word 1 of the source pane's data is the picture it shows, and that is what the
            // result pane's picture is rendered from.
            ExpectRenderOf(PreviewData(d, IDC_SOURCE_PREVIEW)[1], ResultRenders().back().image,
                           DefaultsWith(kBalance, 8));
            Tick(d);
            Tick(d);
            EXPECT_EQ(ResultRenders().size(), rendersAtStart + 1) << "later ticks render nothing";
            Click(d, IDCANCEL);
          },
      });
  // Every value the thumb passes on its way up from the default.
  std::vector<std::string> passed;
  // The drag starts at the default, so the default itself is not among the values shown, and each
  // step of one appears once and in order.
  for (int32_t value = kDefaultParams.balance + 1; value <= 8; ++value)
    passed.push_back(Text(value));
  EXPECT_EQ(shown, passed);
}

// Sends one key to a trackbar or a box, then checks all three groups, so a key that also moved a
// neighbour's value would fail. A single tick must then give exactly one render with the settled
// values.
TEST_F(SettingControls, KeysMoveByThePageOrByOne) {
  struct Case {
    const char* what;
    int target;  // the control the key goes to
    UINT key;
    CharcoalParams settled;
  };
  // From the defaults: Page Down moves a trackbar by its setting's step.
  const auto paged = [](int group) {
    return DefaultsWith(group, kDefaultParams.*kSettings[group].field + kSettings[group].step);
  };
  const Case cases[] = {
      {"Page Down on balance", IDC_BALANCE_TRACKBAR, VK_NEXT, paged(kBalance)},
      {"Page Down on stroke length", IDC_STROKE_TRACKBAR, VK_NEXT, paged(kStrokeLength)},
      {"Page Down on level", IDC_LEVEL_TRACKBAR, VK_NEXT, paged(kLevel)},
      {"up arrow in the level box", IDC_LEVEL_EDIT, VK_UP,
       DefaultsWith(kLevel, kDefaultParams.level + 1)},
      {"down arrow in the stroke box", IDC_STROKE_EDIT, VK_DOWN,
       DefaultsWith(kStrokeLength, kDefaultParams.strokeLength - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDialog(kActionApply, nullptr,
              {
                  [&](HWND d) {
                    const size_t before = ResultRenders().size();
                    PressKey(Item(d, c.target), c.key);
                    for (int i = 0; i < 3; ++i) {
                      // Indexing from balance reads the settings in their order in the struct, so
                      // kGroupIds has to list the groups in that same order: 0 balance, 1 stroke
                      // length, 2 level.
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
                  // A client rectangle starts at 0, 0, so right and bottom are its width and
                  // height. A quarter of the height down is the middle of the upper arrow, the one
                  // that counts up.
                  const LPARAM upperHalf = MAKELPARAM(client.right / 2, client.bottom / 4);
                  SendMessageA(upDown, WM_LBUTTONDOWN, MK_LBUTTON, upperHalf);
                  // Releasing at once matters: an up-down control repeats its step for as long as
                  // the button is held, and the value would move by more than one.
                  SendMessageA(upDown, WM_LBUTTONUP, 0, upperHalf);
                  const int32_t above = kDefaultParams.level + 1;
                  EXPECT_EQ(TextOf(d, IDC_LEVEL_EDIT), Text(above));
                  EXPECT_EQ(TrackbarPos(d, IDC_LEVEL_TRACKBAR), above);
                  Tick(d);
                  ExpectRenderOf(PreviewData(d, IDC_SOURCE_PREVIEW)[1],
                                 ResultRenders().back().image, DefaultsWith(kLevel, above));
                  Click(d, IDCANCEL);
                },
            });
}

}  // namespace
