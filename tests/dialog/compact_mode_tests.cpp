// Preview on the picture: the compact bar's geometry from the measured OK
// button, the moves of focus and default button, Undo/Redo and Continue.
#include "dialog_harness.h"

namespace {

using CompactMode = DialogTest;

// The scale the layout derives from the OK button, worked out here on its own.
struct Scale {
  // Pixels for each layout unit: an OK button of 50 by 14 pixels gives a scale of 1 on both axes.
  double horizontal, vertical;
};
Scale ScaleOf(int okWidth, int okHeight) {
  const float h = static_cast<float>(okWidth) * 0.02f;
  const float v = static_cast<float>(okHeight) * (1.0f / 14.0f);
  // The volatile store drops any extra precision the compiler may keep in registers, so the later
  // truncation starts from the same float.
  volatile float storedH = h, storedV = v;  // single precision, as the dialog has it
  return {storedH, storedV};
}
// Truncates and never rounds up: 26 units at 18/14 are 33.43 and give 33 pixels.
int Px(int units, double factor) { return static_cast<int>(units * factor); }

// Counts over all that host.notices holds, so an expected number is the total so far and not the
// count since the last click.
int Notices(int32_t code) {
  int count = 0;
  for (const Notice& n : host.notices) count += n.code == code;
  return count;
}

// In screen coordinates, so that the dialog's place before Preview and after Continue can be
// compared directly.
RECT WindowRectOf(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return rect;
}

// OK button sizes: the one the system gave, and a smaller one set before
// Preview, which the layout must measure afresh.
TEST_F(CompactMode, TheBarAndTheWayBackFollowTheOkButton) {
  for (bool resizeOk : {false, true}) {
    SCOPED_TRACE(resizeOk ? "OK at 63 x 18" : "OK as created");
    // The counts checked below, one applied notice and two window moves, are for one round, so
    // each round starts afresh.
    host = HostScript{};
    c32tReset();
    RECT before = {};
    Scale scale = {};
    // The steps run in order on the one open dialog. The first fills scale and before, which the
    // later steps read by reference, so both are declared outside the call.
    RunDialog(kActionApply, nullptr,
              {
                  [&](HWND d) {
                    if (resizeOk)
                      SetWindowPos(Item(d, IDOK), nullptr, 0, 0, 63, 18, SWP_NOMOVE | SWP_NOZORDER);
                    // Measured before the click, because the layout itself resizes OK: after
                    // Continue a button of 63 pixels is 62 wide and would give another scale.
                    const RECT ok = WindowRectOf(Item(d, IDOK));
                    scale = ScaleOf(ok.right - ok.left, ok.bottom - ok.top);
                    before = WindowRectOf(d);
                    Click(d, IDC_PREVIEW);
                  },
                  [&](HWND d) {
                    const RECT bar = WindowRectOf(d);
                    // The outer width is a frame on each side plus 230 units; with OK 63 wide, 230
                    // x 1.26 is 289.8 and counts as 289.
                    EXPECT_EQ(bar.right - bar.left,
                              2 * GetSystemMetrics(SM_CXDLGFRAME) + Px(230, scale.horizontal));
                    EXPECT_EQ(bar.bottom - bar.top, 2 * GetSystemMetrics(SM_CYDLGFRAME) +
                                                        GetSystemMetrics(SM_CYCAPTION) +
                                                        Px(26, scale.vertical));
                    // In the bar the two buttons stand side by side: Cancel's 62 is the margin of
                    // 6, OK's 50 units and a gap of 6.
                    EXPECT_EQ(ClientRectOf(d, IDOK).left, Px(6, scale.horizontal));
                    EXPECT_EQ(ClientRectOf(d, IDOK).top, Px(6, scale.vertical));
                    EXPECT_EQ(ClientRectOf(d, IDCANCEL).left, Px(62, scale.horizontal));
                    EXPECT_EQ(ClientRectOf(d, IDCANCEL).top, Px(6, scale.vertical));
                    // Preview had the click but is hidden now, so focus and the default style must
                    // both have moved to a button that can still be used.
                    EXPECT_EQ(GetFocus(), Item(d, IDC_CONTINUE));
                    EXPECT_TRUE(HasDefaultStyle(d, IDC_CONTINUE));
                    EXPECT_FALSE(HasDefaultStyle(d, IDOK));
                    EXPECT_FALSE(HasDefaultStyle(d, IDCANCEL));
                    for (int id : {IDOK, IDCANCEL, IDC_UNDO, IDC_CONTINUE}) {
                      EXPECT_TRUE(Visible(d, id) && Enabled(d, id)) << id;
                    }
                    // Passes only when a control is both hidden and disabled. Hiding alone is not
                    // enough, since the dialog manager still answers the mnemonic of a hidden
                    // control that is enabled.
                    for (int id : {IDC_PREVIEW, IDC_THUMBNAIL, IDC_ADD, IDC_HELP_BUTTON,
                                   IDC_BALANCE_TRACKBAR, IDC_BALANCE_EDIT, IDC_BALANCE_UPDOWN,
                                   IDC_LEVEL_EDIT, IDC_SOURCE_PREVIEW, IDC_RESULT_PREVIEW}) {
                      EXPECT_FALSE(Visible(d, id) || Enabled(d, id)) << id;
                    }
                    EXPECT_EQ(TextOf(d, IDC_UNDO), "&Undo");
                    EXPECT_EQ(Notices(kNotifyApplied), 1);
                    // An assertion that leaves the step at once, since index 1 below is the second
                    // move and needs two to have been recorded.
                    ASSERT_EQ(c32tMoveWindowCount(), 2);
                    EXPECT_EQ(c32tMoveWindowPlacement(1), kPlacementCompact);
                    // Wherever the host put the bar, Continue goes back to the old place.
                    SetWindowPos(d, nullptr, 40, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                    Click(d, IDC_CONTINUE);
                  },
                  [&](HWND d) {
                    const RECT full = WindowRectOf(d);
                    // Compared with the place saved before Preview, not with the spot the bar was
                    // moved to in the last step.
                    EXPECT_EQ(full.left, before.left);
                    EXPECT_EQ(full.top, before.top);
                    EXPECT_EQ(full.right - full.left, before.right - before.left);
                    EXPECT_EQ(full.bottom - full.top, before.bottom - before.top);
                    const RECT ok = ClientRectOf(d, IDOK), cancel = ClientRectOf(d, IDCANCEL);
                    EXPECT_EQ(ok.left, Px(178, scale.horizontal));
                    EXPECT_EQ(ok.top, Px(6, scale.vertical));
                    EXPECT_EQ(ok.right - ok.left, Px(50, scale.horizontal));
                    EXPECT_EQ(ok.bottom - ok.top, Px(14, scale.vertical));
                    EXPECT_EQ(cancel.left, Px(178, scale.horizontal));
                    // In the full layout Cancel stands below OK: 23 is the top of 6, OK's height
                    // of 14 and a gap of 3.
                    EXPECT_EQ(cancel.top, Px(23, scale.vertical));
                    // Only this round knows the button's width beforehand; as created, it depends
                    // on the system's dialog font.
                    if (resizeOk) {
                      EXPECT_EQ(ok.right - ok.left, 62) << "50 x 1.2599999904 truncates";
                    }
                    EXPECT_EQ(GetFocus(), Item(d, IDC_PREVIEW));
                    EXPECT_TRUE(HasDefaultStyle(d, IDC_PREVIEW));
                    EXPECT_FALSE(HasDefaultStyle(d, IDOK));
                    for (int id : {IDC_CONTINUE, IDC_UNDO}) {
                      EXPECT_FALSE(Visible(d, id) || Enabled(d, id)) << id;
                    }
                    for (int id : {IDC_PREVIEW, IDC_THUMBNAIL, IDC_ADD, IDC_HELP_BUTTON,
                                   IDC_BALANCE_TRACKBAR, IDC_BALANCE_EDIT, IDC_BALANCE_UPDOWN,
                                   IDC_LEVEL_EDIT, IDC_SOURCE_PREVIEW}) {
                      EXPECT_TRUE(Visible(d, id) && Enabled(d, id)) << id;
                    }
                    EXPECT_EQ(Notices(kNotifyApplied), 1) << "Continue tells the host nothing";
                    Click(d, IDCANCEL);
                  },
              });
  }
}

// The pixels the dialog shows where a button stands, against what the button
// paints of itself (WM_PRINT): equal unless stale paint is left there.
bool ShowsAsItPaints(HWND dialog, int id) {
  const RECT place = ClientRectOf(dialog, id);
  const int width = place.right - place.left, height = place.bottom - place.top;
  HDC window = GetDC(dialog);
  std::vector<uint32_t> pixels[2];
  // The first pass copies what the dialog shows at the button's place, the second has the button
  // paint itself into a bitmap of the same size and format.
  for (int which = 0; which < 2; ++which) {
    HDC memory = CreateCompatibleDC(window);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (which == 0) {
      BitBlt(memory, 0, 0, width, height, window, place.left, place.top, SRCCOPY);
    } else {
      SendMessageA(Item(dialog, id), WM_PRINT, reinterpret_cast<WPARAM>(memory),
                   PRF_CLIENT | PRF_NONCLIENT | PRF_ERASEBKGND);
    }
    // GDI may batch its drawing, so it is flushed before the bitmap's memory is read directly.
    GdiFlush();
    const auto* words = static_cast<const uint32_t*>(bits);
    // At 32 bits a pixel the rows have no padding, so width x height words are the whole bitmap.
    // They are copied because bits goes with the bitmap.
    pixels[which].assign(words, words + static_cast<size_t>(width) * height);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
  ReleaseDC(dialog, window);
  // A button without any area has no pixels to compare and counts as a failure, not as a match.
  return !pixels[0].empty() && pixels[0] == pixels[1];
}

// Each layout switch leaves no stale paint: every button of the bar after
// Preview, and of the full dialog after Continue, shows whole; a second
// Preview's bar too, OK included.
TEST_F(CompactMode, EverySwitchRepaintsTheButtonsWhole) {
  const std::vector<int> bar = {IDOK, IDCANCEL, IDC_UNDO, IDC_CONTINUE};
  const std::vector<int> full = {IDOK,          IDCANCEL, IDC_PREVIEW,
                                 IDC_THUMBNAIL, IDC_ADD,  IDC_HELP_BUTTON};
  auto expectWhole = [](HWND d, const std::vector<int>& buttons, const char* layout) {
    for (int id : buttons) EXPECT_TRUE(ShowsAsItPaints(d, id)) << layout << ", button " << id;
  };
  RunDialog(kActionApply, nullptr,
            {
                [&](HWND d) {
                  // Checked before any switch too, so that a difference found later comes from the
                  // switch and not from the way of comparing.
                  expectWhole(d, full, "at start");
                  Click(d, IDC_PREVIEW);
                },
                [&](HWND d) {
                  expectWhole(d, bar, "bar");
                  Click(d, IDC_CONTINUE);
                },
                [&](HWND d) {
                  expectWhole(d, full, "full after Continue");
                  Click(d, IDC_PREVIEW);
                },
                [&](HWND d) {
                  expectWhole(d, bar, "bar after the second Preview");
                  Click(d, IDCANCEL);
                },
            });
}

TEST_F(CompactMode, UndoRedoUndoThenContinueRearms) {
  RunDialog(kActionApply, nullptr,
            {
                [](HWND d) { Click(d, IDC_PREVIEW); },
                [](HWND d) {
                  // The label names what the next click will do, so it turns to Redo as soon as
                  // the undo is done.
                  Click(d, IDC_UNDO);
                  EXPECT_EQ(TextOf(d, IDC_UNDO), "&Redo");
                  Click(d, IDC_UNDO);
                  EXPECT_EQ(TextOf(d, IDC_UNDO), "&Undo");
                  Click(d, IDC_UNDO);
                  EXPECT_EQ(TextOf(d, IDC_UNDO), "&Redo");
                  // Left on purpose while the button says Redo: only then does the next step show
                  // that Continue sets it back.
                  Click(d, IDC_CONTINUE);
                },
                [](HWND d) {
                  // The button is hidden in the full dialog, but its text can still be read.
                  EXPECT_EQ(TextOf(d, IDC_UNDO), "&Undo");
                  Click(d, IDC_PREVIEW);
                },
                [](HWND d) {
                  EXPECT_EQ(TextOf(d, IDC_UNDO), "&Undo") << "every bar starts armed for Undo";
                  Click(d, IDOK);
                },
            });
  std::vector<int32_t> codes;
  std::vector<uint32_t> data;
  // notices and noticeData run in parallel, so one index serves both. Notices with other codes are
  // passed over.
  for (size_t i = 0; i < host.notices.size(); ++i) {
    const int32_t code = host.notices[i].code;
    if (code == kNotifyApplied || code == kNotifyUndo || code == kNotifyRedo) {
      codes.push_back(code);
      EXPECT_EQ(host.notices[i].value, 0);
      data.push_back(host.noticeData[i]);
    }
  }
  // Preview, Undo, Redo, Undo, second Preview. The plain numbers pin the values the host receives
  // as well as their order; neither Continue nor OK adds one of these codes.
  EXPECT_EQ(codes, (std::vector<int32_t>{8, 1002, 1003, 1002, 8}));
  for (uint32_t d : data) EXPECT_EQ(d, record_.userData);
  EXPECT_EQ(HostRuns(), 2) << "two Previews; OK with the same values runs nothing more";
}

// A host without a record, or with one that has no callback: the dialog
// works the same and tells it nothing.
TEST_F(CompactMode, WithoutACallbackTheBarWorksAndNothingIsSent) {
  // The callback is null in both rounds; the second hands over the record itself, so the dialog
  // has to check the callback as well as the record.
  for (bool noRecord : {true, false}) {
    SCOPED_TRACE(noRecord ? "no record" : "no callback");
    withoutRecord_ = noRecord;
    record_.callback = nullptr;
    host = HostScript{};
    EXPECT_EQ(RunDialog(kActionApply, nullptr,
                        {
                            [](HWND d) { Click(d, IDC_PREVIEW); },
                            [](HWND d) {
                              EXPECT_TRUE(Visible(d, IDC_CONTINUE));
                              Click(d, IDC_UNDO);
                              EXPECT_EQ(TextOf(d, IDC_UNDO), "&Redo");
                              Click(d, IDOK);
                            },
                        }),
              1);
    EXPECT_TRUE(host.notices.empty());
    // OK was clicked while the button said Redo, yet the result is still the full render: Undo
    // changes nothing in what OK delivers.
    ExpectRenderOf(source_, destination_, kDefaultParams);
    // Each round's OK leaves a picture of its own here, so it is freed before the next run fills
    // it again.
    FreePicture(&destination_);
  }
}

// Continue shows and enables the full dialog's controls again, but must leave alone what the
// action flags have greyed or hidden: here Add and Help.
TEST_F(CompactMode, ContinueKeepsAddGreyAndHelpHidden) {
  RunDialog(kActionAdd | kActionApply | kActionNoHelp, nullptr,
            {
                [](HWND d) { Click(d, IDC_PREVIEW); },
                [](HWND d) { Click(d, IDC_CONTINUE); },
                [](HWND d) {
                  EXPECT_TRUE(Visible(d, IDC_ADD));
                  EXPECT_FALSE(Enabled(d, IDC_ADD));
                  EXPECT_FALSE(Visible(d, IDC_HELP_BUTTON) || Enabled(d, IDC_HELP_BUTTON));
                  Click(d, IDCANCEL);
                },
            });
}

TEST_F(CompactMode, AFailedPreviewKeepsTheFullDialog) {
  RunDialog(kActionApply, nullptr,
            {
                [](HWND d) {
                  // Set right before the click, so that the failure meets the preview's work and
                  // not the opening of the dialog.
                  z32tFailAllocAt(1);
                  Click(d, IDC_PREVIEW);
                  EXPECT_TRUE(Visible(d, IDC_PREVIEW));
                  EXPECT_FALSE(Visible(d, IDC_CONTINUE));
                  EXPECT_EQ(Notices(kNotifyApplied), 0);
                  Click(d, IDCANCEL);
                },
            });
}

// The keyboard as a Windows user has it: Tab order, accelerators, Enter for
// the default button, Esc for Cancel.
TEST_F(CompactMode, TheKeyboardReachesEveryCommand) {
  std::vector<int> tabOrder;
  const int32_t outcome =
      RunDialog(kActionApply, nullptr,
                {
                    [](HWND d) { SetFocus(Item(d, IDC_BALANCE_TRACKBAR)); },
                    [&](HWND d) {
                      tabOrder.push_back(GetDlgCtrlID(GetFocus()));
                      // The key is only posted, so the focus moves after this step returns; the
                      // step then runs again and notes the new control. Twelve entries take eleven
                      // Tabs, the first being the trackbar focused above.
                      if (tabOrder.size() < 12) {
                        PostKey(d, VK_TAB);
                        RepeatThisStep();
                        return;
                      }
                      PostKey(d, 'l', true);  // &Level
                    },
                    [](HWND d) {
                      EXPECT_EQ(GetFocus(), Item(d, IDC_LEVEL_TRACKBAR));
                      PostKey(d, 'p', true);  // &Preview
                    },
                    [](HWND d) {
                      EXPECT_TRUE(Visible(d, IDC_CONTINUE)) << "Alt+P previewed";
                      // This works only if the bar moved the default button; Enter on OK would
                      // have closed the dialog.
                      PostKey(d, VK_RETURN);  // Continue is the default in the bar
                    },
                    [](HWND d) {
                      EXPECT_TRUE(Visible(d, IDC_PREVIEW)) << "Enter continued";
                      PostKey(d, VK_ESCAPE);
                    },
                });
  EXPECT_EQ(outcome, 0) << "Esc cancels";
  EXPECT_EQ(Errors(), (std::vector<ErrorReport>{kDialogCancelled}));
  // Each trackbar is followed by its edit field, then come the buttons; the up-down controls and
  // the picture areas are no tab stops.
  EXPECT_EQ(tabOrder,
            (std::vector<int>{IDC_BALANCE_TRACKBAR, IDC_BALANCE_EDIT, IDC_STROKE_TRACKBAR,
                              IDC_STROKE_EDIT, IDC_LEVEL_TRACKBAR, IDC_LEVEL_EDIT, IDOK, IDCANCEL,
                              IDC_PREVIEW, IDC_THUMBNAIL, IDC_ADD, IDC_HELP_BUTTON}));
}

TEST_F(CompactMode, EnterInTheFullDialogIsOk) {
  EXPECT_EQ(RunDialog(kActionApply, nullptr, {[](HWND d) {
                        // The focus is in an edit field because a focused button would take Enter
                        // for itself. Had Enter pressed Preview, the dialog would have stayed
                        // open.
                        SetFocus(Item(d, IDC_BALANCE_EDIT));
                        PostKey(d, VK_RETURN);
                      }}),
            1);
  EXPECT_EQ(HostRuns(), 1);
}

}  // namespace
