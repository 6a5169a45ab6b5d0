// The dialog's life: what it sets up, the refresh of the result pane, the
// repaint on activation, and what the host gets back from OK and Cancel.
#include "dialog_harness.h"

namespace {

using LifeCycle = DialogTest;

// Messages the dialog sent its setting controls while it started.
struct ControlMessage {
  int controlId;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // Lets EXPECT_EQ compare whole vectors of messages, so order, number and content are checked in
  // one go.
  bool operator==(const ControlMessage& o) const {
    return controlId == o.controlId && message == o.message && wParam == o.wParam &&
           lParam == o.lParam;
  }
};
// The test library finds this overload through the argument's namespace and prints messages and
// packed parameters in hexadecimal instead of raw bytes.
void PrintTo(const ControlMessage& m, std::ostream* os) {
  *os << "{" << m.controlId << ", 0x" << std::hex << m.message << ", " << std::dec << m.wParam
      << ", 0x" << std::hex << m.lParam << std::dec << "}";
}

// A hook procedure gets no pointer of its own, so the target goes through this global. It must
// point at a live vector before the hook is installed.
std::vector<ControlMessage>* gSent = nullptr;

// Sees each sent message before the receiving window does. Just the set-up messages are kept; the
// rest would make the exact comparison depend on unrelated traffic. Each message is passed on to
// the next hook.
LRESULT CALLBACK RecordSent(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  switch (sent->message) {
    case TBM_SETRANGE:
    case TBM_SETPAGESIZE:
    case TBM_SETTICFREQ:
    case TBM_SETPOS:
    case UDM_SETRANGE:
    case UDM_SETPOS:
    case EM_LIMITTEXT:
      gSent->push_back({GetDlgCtrlID(sent->hwnd), sent->message, sent->wParam, sent->lParam});
      break;
    default: break;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The messages of one group's set-up, from its row of the settings table:
// range, page and ticks of its step, a text limit of the largest value's
// digits. The up-down control writes the box, whose change moves the
// trackbar once more.
std::vector<ControlMessage> GroupSetUp(int group, int32_t position) {
  const GroupIds ids = kGroupIds[group];
  const Setting& setting = kSettings[group];
  const SettingRange& range = setting.range;
  const WPARAM limit = std::to_string(range.maximum).size();
  return {{ids.trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(range.minimum, range.maximum)},
          {ids.trackbar, TBM_SETPAGESIZE, 0, setting.step},
          {ids.trackbar, TBM_SETTICFREQ, static_cast<WPARAM>(setting.step), 0},
          {ids.trackbar, TBM_SETPOS, TRUE, position},
          {ids.upDown, UDM_SETRANGE, 0, MAKELPARAM(range.maximum, range.minimum)},
          {ids.upDown, UDM_SETPOS, 0, MAKELPARAM(position, 0)},
          {ids.trackbar, TBM_SETPOS, TRUE, position},
          {ids.edit, EM_LIMITTEXT, limit, 0}};
}

TEST_F(LifeCycle, StartSetsUpTheGroupsAndRendersTheCallersSettings) {
  struct Case {
    CharcoalParams* params;
    CharcoalParams shown;
  };
  CharcoalParams callers = {3, 7, 20};
  for (const Case& c : {Case{nullptr, kDefaultParams}, Case{&callers, {3, 7, 20}}}) {
    std::vector<ControlMessage> sent;
    gSent = &sent;
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, RecordSent, nullptr, GetCurrentThreadId());
    c32tReset();
    const size_t logBefore = PreviewLog().size();
    const int32_t outcome =
        RunDialog(kActionApply, c.params,
                  {
                      [&](HWND d) {
                        UnhookWindowsHookEx(hook);
                        for (int i = 0; i < 3; ++i) {
                          const int32_t value = (&c.shown.balance)[i];
                          EXPECT_EQ(TrackbarPos(d, kGroupIds[i].trackbar), value);
                          EXPECT_EQ(TextOf(d, kGroupIds[i].edit), std::to_string(value));
                        }
                        // The source pane got the picture, the result pane its first render.
                        const std::vector<PreviewShown> log = PreviewLog();
                        ASSERT_EQ(log.size(), logBefore + 2);
                        EXPECT_EQ(log[logBefore].controlId, IDC_SOURCE_PREVIEW);
                        EXPECT_EQ(log[logBefore].image, source_);
                        EXPECT_EQ(log[logBefore + 1].controlId, IDC_RESULT_PREVIEW);
                        ExpectRenderOf(PreviewData(d, IDC_SOURCE_PREVIEW)[1],
                                       log[logBefore + 1].image, c.shown);
                        EXPECT_FALSE(Visible(d, IDC_CONTINUE));
                        EXPECT_FALSE(Visible(d, IDC_UNDO));
                        EXPECT_TRUE(Enabled(d, IDC_ADD));
                        ASSERT_EQ(c32tMoveWindowCount(), 1);
                        EXPECT_EQ(c32tMoveWindowPlacement(0), kPlacementAtStart);
                        EXPECT_EQ(HostRuns(), 0) << "previews run without the host's record";
                        Click(d, IDCANCEL);
                      },
                  });
    std::vector<ControlMessage> expected;
    const std::vector<ControlMessage> groups[] = {GroupSetUp(kBalance, c.shown.balance),
                                                  GroupSetUp(kStrokeLength, c.shown.strokeLength),
                                                  GroupSetUp(kLevel, c.shown.level)};
    for (const auto& group : groups) expected.insert(expected.end(), group.begin(), group.end());
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(callers.balance, 3);
    EXPECT_EQ(callers.strokeLength, 7);
    EXPECT_EQ(callers.level, 20);
    EXPECT_EQ(Errors(), (std::vector<ErrorReport>{kDialogCancelled}));
    EXPECT_EQ(destination_, 0u) << "Cancel releases the destination";
  }
}

TEST_F(LifeCycle, FlagsGreyAddAndHideHelp) {
  struct Case {
    uint32_t flags;
    bool addEnabled, helpShown;
  };
  // The rows separate the two influences: kActionAdd greys the Add button whether or not
  // kActionApply is set, and kActionNoHelp hides Help independently of both. Add stays visible in
  // each row.
  for (const Case& c : {Case{kActionApply, true, true}, Case{kActionAdd, false, true},
                        Case{kActionApply | kActionNoHelp, true, false},
                        Case{kActionAdd | kActionApply | kActionNoHelp, false, false}}) {
    SCOPED_TRACE(c.flags);
    RunDialog(c.flags, nullptr,
              {
                  [&](HWND d) {
                    EXPECT_EQ(Enabled(d, IDC_ADD), c.addEnabled);
                    EXPECT_TRUE(Visible(d, IDC_ADD));
                    EXPECT_EQ(Visible(d, IDC_HELP_BUTTON), c.helpShown);
                    EXPECT_EQ(Enabled(d, IDC_HELP_BUTTON), c.helpShown);
                    Click(d, IDCANCEL);
                  },
              });
  }
}

// How the dialog ended, and what the host holds afterwards.
struct EndingCase {
  const char* what;
  uint32_t flags;
  int endButton;
  // What the scripted add dialog answers. In the table 1 stands for added, 2 for closed without
  // adding and 0 for cancelled; rows that open no such dialog ignore it.
  int32_t addResult;
  int32_t outcome;
  // Separate from outcome on purpose: after "not added" the call returns 1, yet the caller's
  // settings stay as they were.
  bool settingsWritten;
  // A kept destination does not mean a finished render. With kActionAdd alone OK runs nothing, and
  // the buffer allocated for the dialog is still handed over.
  bool destinationKept;
  int32_t runs;
  int32_t addDialogs;
};

TEST_F(LifeCycle, WhatTheHostGetsBack) {
  const EndingCase cases[] = {
      {"apply, OK", kActionApply, IDOK, 1, 1, true, true, 1, 0},
      {"add, OK, added", kActionAdd, IDOK, 1, 1, true, true, 0, 1},
      {"add, OK, not added", kActionAdd, IDOK, 2, 1, false, true, 0, 1},
      {"add, OK, add dialog cancelled", kActionAdd, IDOK, 0, 0, false, false, 0, 1},
      {"add and apply, changed values", kActionAdd | kActionApply, IDOK, 1, 1, true, true, 1, 0},
      {"apply, Cancel", kActionApply, IDCANCEL, 1, 0, false, false, 0, 0},
      {"add, Cancel", kActionAdd, IDCANCEL, 1, 0, false, false, 0, 0},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.what);
    c32tReset();
    feuitReset();
    feuitScriptAdd(c.addResult);
    host = HostScript{};
    CharcoalParams params = {3, 7, 20};
    const int32_t outcome = RunDialog(c.flags, &params,
                                      {
                                          [&](HWND d) {
                                            TypeInto(d, IDC_LEVEL_EDIT, "40");
                                            Click(d, c.endButton);
                                          },
                                      });
    EXPECT_EQ(outcome, c.outcome);
    const CharcoalParams chosen = {3, 7, 40};
    EXPECT_EQ(params.level, c.settingsWritten ? 40 : 20);
    EXPECT_EQ(HostRuns(), c.runs);
    ASSERT_EQ(feuitAddCount(), c.addDialogs);
    if (c.addDialogs == 1) {
      int32_t words[11] = {}, commit = -1;
      feuitAddRecord(0, words, &commit);
      EXPECT_EQ(commit, 1);
      char name[64] = {};
      feuitAddStyleName(0, name, sizeof name);
      EXPECT_STREQ(name, "ZPICharcoal-3-7-40");
      CharcoalParams shown = {};
      feuitAddParams(0, &shown);
      EXPECT_EQ(shown.level, 40);
      EXPECT_EQ(words[3], 12);
      EXPECT_STREQ(reinterpret_cast<const char*>(words + 4), "Zelto charcoal");
      EXPECT_EQ(static_cast<uint32_t>(words[10]), reinterpret_cast<uintptr_t>(&record_));
    }
    if (c.destinationKept) {
      ASSERT_NE(destination_, 0u);
      if (c.runs == 1) ExpectRenderOf(source_, destination_, chosen);
      FreePicture(&destination_);
    } else {
      EXPECT_EQ(destination_, 0u);
    }
    const bool cancelled = c.endButton == IDCANCEL;
    const std::vector<ErrorReport> reports =
        cancelled ? std::vector<ErrorReport>{kDialogCancelled} : std::vector<ErrorReport>{};
    EXPECT_EQ(Errors(), reports);
    if (c.runs == 1) {
      EXPECT_EQ(host.notices.front(), (Notice{kProgressBegin, 0}));
      EXPECT_EQ(host.notices.back(), (Notice{kProgressEnd, 100}));
    }
  }
}

TEST_F(LifeCycle, WithoutTheCallersRecordOkRunsTheDefaults) {
  EXPECT_EQ(RunDialog(kActionApply, nullptr, {[](HWND d) { Click(d, IDOK); }}), 1);
  ExpectRenderOf(source_, destination_, kDefaultParams);
}

TEST_F(LifeCycle, AFrameSequenceGetsItsListAndClipList) {
  struct Case {
    int endButton;
    int32_t outcome;
  };
  for (const Case& c : {Case{IDOK, 1}, Case{IDCANCEL, 0}}) {
    SCOPED_TRACE(c.endButton);
    host = HostScript{};
    clipstReset();
    BufferHandle sources[3] = {NewPicture(9, 7), NewPicture(5, 12), NewPicture(16, 3)};
    // The host's own destinations for Cancel to release, fresh ones for OK.
    BufferHandle destinations[3] = {};
    for (int i = 0; i < 3 && c.endButton == IDCANCEL; ++i) destinations[i] = z32tNewImage(2, 2);
    host.frameCount = 3;
    for (int i = 0; i < 3; ++i) host.frames.push_back({sources[i], 0, &destinations[i]});
    ClipAttributeRecord initial;
    for (int i = 0; i < kClipRecordWords; ++i) initial.words[i] = 1000 + i;
    clipstSetInitialRecord(&initial);
    const int32_t outcome = RunDialog(kActionApply, nullptr,
                                      {
                                          [&](HWND d) {
                                            EXPECT_EQ(clipstLiveLists(), 1);
                                            EXPECT_EQ(host.frameListQueries, 1);
                                            EXPECT_TRUE(host.listWasZeroFilled);
                                            Click(d, c.endButton);
                                          },
                                      });
    EXPECT_EQ(outcome, c.outcome);
    // The clip list's attributes: read first, then applied with the picker's
    // words set and the host's others kept.
    ASSERT_EQ(clipstActionCount(), 2);
    int32_t action = 0;
    ClipAttributeRecord applied = {};
    clipstAction(0, &action, &applied);
    EXPECT_EQ(action, kClipReadAttributes);
    clipstAction(1, &action, &applied);
    EXPECT_EQ(action, kClipApplyAttributes);
    ClipAttributeRecord expected = initial;
    for (const ClipAttribute& attribute : kFrameClipAttributes) {
      expected.words[attribute.offset / 4] = attribute.value;
    }
    for (int i = 0; i < kClipRecordWords; ++i) {
      EXPECT_EQ(applied.words[i], expected.words[i]) << "word " << i;
    }
    EXPECT_EQ(clipstLiveLists(), 0) << "destroyed at the end";
    EXPECT_EQ(HostRuns(), c.endButton == IDOK ? 3 : 0);
    for (int i = 0; i < 3; ++i) {
      if (c.endButton == IDOK) {
        ExpectRenderOf(sources[i], destinations[i], kDefaultParams);
        FreePicture(&destinations[i]);
      } else {
        EXPECT_EQ(destinations[i], 0u) << "frame " << i;
      }
      FreePicture(&sources[i]);
    }
    // The picture's own destination is the host's to release with frames.
    FreePicture(&destination_);
  }
}

// A count of 1 or less is the picture alone: no list, no clip list; OK runs
// on the picture, and Cancel gives its destination back whatever the count.
TEST_F(LifeCycle, OneFrameOrLessIsThePictureAlone) {
  struct Case {
    int32_t frameCount;
    int endButton;
  };
  for (const Case& c :
       {Case{1, IDCANCEL}, Case{0, IDCANCEL}, Case{-1, IDCANCEL}, Case{0, IDOK}, Case{-1, IDOK}}) {
    SCOPED_TRACE(std::to_string(c.frameCount) + (c.endButton == IDOK ? " OK" : " Cancel"));
    host = HostScript{};
    host.frameCount = c.frameCount;
    clipstReset();
    const int32_t outcome = RunDialog(kActionApply, nullptr, {[&](HWND d) {
                                        EXPECT_EQ(clipstLiveLists(), 0);
                                        Click(d, c.endButton);
                                      }});
    EXPECT_EQ(clipstActionCount(), 0);
    EXPECT_EQ(host.frameListQueries, 0);
    if (c.endButton == IDOK) {
      EXPECT_EQ(outcome, 1);
      EXPECT_EQ(HostRuns(), 1);
      ExpectRenderOf(source_, destination_, kDefaultParams);
      FreePicture(&destination_);
    } else {
      EXPECT_EQ(outcome, 0);
      EXPECT_EQ(destination_, 0u) << "released, as after a direct run";
    }
  }
}

TEST_F(LifeCycle, PreviewThenOkRunsOnceUnlessTheValuesChanged) {
  struct Case {
    const char* levelAfterContinue;  // null: no change
    int32_t runs;
    int32_t level;
  };
  // Preview is the first run. With unchanged values OK takes over its result and the count stays
  // 1; with the level changed from 40 to 70 that result is outdated, so OK runs again and the
  // count is 2.
  for (const Case& c : {Case{nullptr, 1, 40}, Case{"70", 2, 70}}) {
    host = HostScript{};
    CharcoalParams params = {4, 4, 40};
    EXPECT_EQ(RunDialog(kActionApply, &params,
                        {
                            [](HWND d) { Click(d, IDC_PREVIEW); },
                            [](HWND d) { Click(d, IDC_CONTINUE); },
                            [&](HWND d) {
                              if (c.levelAfterContinue != nullptr)
                                TypeInto(d, IDC_LEVEL_EDIT, c.levelAfterContinue);
                              Click(d, IDOK);
                            },
                        }),
              1);
    EXPECT_EQ(HostRuns(), c.runs);
    EXPECT_EQ(params.level, c.level);
    ExpectRenderOf(source_, destination_, {4, 4, c.level});
    FreePicture(&destination_);
  }
}

TEST_F(LifeCycle, RefreshRendersOncePerSettledChange) {
  size_t before = 0;
  RunDialog(kActionApply, nullptr,
            {
                [&](HWND d) {
                  KillTimer(d, kRefreshTimer);  // the ticks below are the only ones
                  before = ResultRenders().size();
                  TypeInto(d, IDC_BALANCE_EDIT, "2");
                  TypeInto(d, IDC_STROKE_EDIT, "9");
                  Tick(d);
                  ASSERT_EQ(ResultRenders().size(), before + 1) << "two changes, one render";
                  CharcoalParams typed = DefaultsWith(kBalance, 2);
                  typed.strokeLength = 9;
                  ExpectRenderOf(PreviewData(d, IDC_SOURCE_PREVIEW)[1],
                                 ResultRenders().back().image, typed);
                  Tick(d);
                  EXPECT_EQ(ResultRenders().size(), before + 1);
                  Click(d, IDCANCEL);
                },
            });
  EXPECT_EQ(releasedPreviews_, static_cast<int32_t>(before + 1))
      << "every render handed to the pane, released by the host";
}

// The dialog's own timer, on real time: the one test that waits for it.
TEST_F(LifeCycle, TheTimerRefreshesWithinAboutASecond) {
  size_t before = 0;
  DWORD changedAt = 0;
  RunDialog(kActionApply, nullptr,
            {
                [&](HWND d) {
                  before = ResultRenders().size();
                  TypeInto(d, IDC_LEVEL_EDIT, "90");
                  changedAt = GetTickCount();
                },
                [&](HWND d) {
                  if (ResultRenders().size() == before && GetTickCount() - changedAt < 5000) {
                    Sleep(10);
                    RepeatThisStep();
                    return;
                  }
                  ASSERT_EQ(ResultRenders().size(), before + 1);
                  EXPECT_LT(GetTickCount() - changedAt, 2500u);
                  ExpectRenderOf(PreviewData(d, IDC_SOURCE_PREVIEW)[1],
                                 ResultRenders().back().image, DefaultsWith(kLevel, 90));
                  Click(d, IDCANCEL);
                },
            });
}

TEST_F(LifeCycle, ActivationRepaintsThePanesOnDisplayKindThree) {
  struct Case {
    int32_t displayKind;
    WORD how;
    bool repainted;
  };
  for (const Case& c :
       {Case{kDisplayKindRepaint, WA_ACTIVE, true}, Case{kDisplayKindRepaint, WA_CLICKACTIVE, true},
        Case{kDisplayKindRepaint, WA_INACTIVE, false}, Case{1, WA_ACTIVE, false}}) {
    // Packs both values into one number for the trace: display kind 1 with WA_ACTIVE, which is 1,
    // reads as 11.
    SCOPED_TRACE(c.displayKind * 10 + c.how);
    z32tSetDisplayKind(c.displayKind);
    RunDialog(kActionApply, nullptr,
              {
                  [&](HWND d) {
                    // Carries out paints still pending from the start. Whatever update region
                    // exists after WM_ACTIVATE then comes from that message.
                    for (int pane : {IDC_SOURCE_PREVIEW, IDC_RESULT_PREVIEW})
                      UpdateWindow(Item(d, pane));
                    SendMessageA(d, WM_ACTIVATE, MAKEWPARAM(c.how, 0), 0);
                    for (int pane : {IDC_SOURCE_PREVIEW, IDC_RESULT_PREVIEW}) {
                      // GetUpdateRect returns nonzero while something waits to be painted. It must
                      // be asked in the same step, before the modal loop gets to deliver the
                      // paint.
                      EXPECT_EQ(GetUpdateRect(Item(d, pane), nullptr, FALSE) != FALSE, c.repainted)
                          << pane;
                    }
                    Click(d, IDCANCEL);
                  },
              });
  }
}

TEST_F(LifeCycle, AFailedRenderKeepsThePreviousResult) {
  RunDialog(kActionApply, nullptr,
            {
                [&](HWND d) {
                  KillTimer(d, kRefreshTimer);
                  const size_t before = ResultRenders().size();
                  c32tReset();
                  z32tFailAllocAt(1);
                  TypeInto(d, IDC_LEVEL_EDIT, "40");
                  Tick(d);
                  EXPECT_EQ(ResultRenders().size(), before);
                  EXPECT_EQ(Errors(), (std::vector<ErrorReport>{kDriverDestinationMemory}));
                  Tick(d);
                  EXPECT_EQ(ResultRenders().size(), before) << "not retried until a value changes";
                  TypeInto(d, IDC_LEVEL_EDIT, "41");
                  Tick(d);
                  EXPECT_EQ(ResultRenders().size(), before + 1);
                  Click(d, IDCANCEL);
                },
            });
}

// A render whose work buffer cannot be had fails after its fresh result was
// allocated: at the first render, at a refresh, after a pick. The result goes
// back (nothing is left that no one holds), the panes keep what they showed,
// and the dialog stays open and renders again on the next change.
TEST_F(LifeCycle, ARenderFailingAfterItsResultWasMadeReleasesIt) {
  enum Place { kFirstRender, kRefresh, kAfterAPick };
  const std::vector<ErrorReport> workBufferFailed = kEngineFailure(kErrOutOfMemory);
  for (Place place : {kFirstRender, kRefresh, kAfterAPick}) {
    SCOPED_TRACE(place);
    c32tReset();
    BufferHandle chosen = NewPicture(30, 20);
    feuitScriptPick(kPickChosen, chosen, 0);
    const int32_t liveBefore = z32tLiveBuffers();
    // Allocations: the destination (first render only), the result, the
    // first work buffer.
    if (place == kFirstRender) z32tFailAllocAt(3);
    RunDialog(
        kActionApply, nullptr,
        {
            [&](HWND d) {
              KillTimer(d, kRefreshTimer);
              if (place == kFirstRender) {
                EXPECT_EQ(Errors(), workBufferFailed);
                EXPECT_TRUE(ResultRenders().empty());
                // The destination and the source pane's display copy, nothing else.
                EXPECT_EQ(z32tLiveBuffers(), liveBefore + 2);
              } else {
                const size_t renders = ResultRenders().size();
                const std::vector<int32_t> shown = PreviewData(d, IDC_RESULT_PREVIEW);
                const int32_t live = z32tLiveBuffers();
                c32tReset();
                z32tFailAllocAt(2);
                if (place == kRefresh) {
                  TypeInto(d, IDC_LEVEL_EDIT, "40");
                  Tick(d);
                } else {
                  Click(d, IDC_THUMBNAIL);
                  EXPECT_EQ(PreviewLog().back().image, chosen) << "the source pane shows the pick";
                }
                EXPECT_EQ(Errors(), workBufferFailed);
                EXPECT_EQ(ResultRenders().size(), renders);
                EXPECT_EQ(PreviewData(d, IDC_RESULT_PREVIEW), shown) << "the result pane as it was";
                EXPECT_EQ(z32tLiveBuffers(), live);
              }
              EXPECT_TRUE(IsWindowVisible(d));
              const size_t renders = ResultRenders().size();
              TypeInto(d, IDC_LEVEL_EDIT, "41");
              Tick(d);
              EXPECT_EQ(ResultRenders().size(), renders + 1) << "the next change renders";
              Click(d, IDCANCEL);
            },
        });
    FreePicture(&chosen);
  }
}

TEST_F(LifeCycle, AFailedOkRunEndsWithZeroAndReleases) {
  struct Case {
    const char* what;
    int32_t failAlloc;
    int32_t escAt;
    int32_t code;
  };
  for (const Case& c : {Case{"work buffer", 1, 0, 1001}, Case{"Esc", 0, 3, 5200}}) {
    SCOPED_TRACE(c.what);
    record_ = Record(0, 100, c.escAt != 0 ? 1 : 0);
    CharcoalParams params = {3, 7, 20};
    const int32_t outcome = RunDialog(kActionApply, &params,
                                      {
                                          [&](HWND d) {
                                            c32tReset();
                                            z32tFailAllocAt(c.failAlloc);
                                            c32tPressEscAtPoll(c.escAt);
                                            Click(d, IDOK);
                                          },
                                      });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(destination_, 0u);
    EXPECT_EQ(params.level, 20);
    EXPECT_EQ(Errors(), kEngineFailure(c.code));
  }
}

// A Preview cut short may leave a half-written destination: an OK with the
// settings of an earlier, complete Preview must run again.
TEST_F(LifeCycle, APreviewCancelledWithEscMakesOkRunAgain) {
  record_ = Record(0, 100, 1);
  CharcoalParams params = {4, 4, 40};
  EXPECT_EQ(RunDialog(kActionApply, &params,
                      {
                          [](HWND d) { Click(d, IDC_PREVIEW); },
                          [](HWND d) { Click(d, IDC_CONTINUE); },
                          [](HWND d) {
                            // Armed for the second Preview alone and switched off right after it;
                            // left on, it could cut the OK run short as well.
                            c32tPressEscAtPoll(5);
                            Click(d, IDC_PREVIEW);
                            EXPECT_TRUE(Visible(d, IDC_PREVIEW)) << "still the full dialog";
                            c32tPressEscAtPoll(0);
                          },
                          [](HWND d) { Click(d, IDOK); },
                      }),
            1);
  // The complete Preview, the one cut short and the run for OK. A dialog that compared only the
  // settings would find 4, 4, 40 unchanged, skip the last run and stop at two.
  EXPECT_EQ(HostRuns(), 3);
  int32_t applied = 0;
  for (const Notice& n : host.notices) applied += n.code == kNotifyApplied;
  // Only a Preview that finished tells the host it was applied; the cancelled one sends no such
  // notice.
  EXPECT_EQ(applied, 1);
  ExpectRenderOf(source_, destination_, {4, 4, 40});
}

}  // namespace

namespace {

// Renders work on the source pane's display copy, not on the picture: their
// result is the copy's size, whatever the picture's. The times are printed
// for the record, not judged.
TEST_F(LifeCycle, ALargePictureRendersOnTheDisplayCopy) {
  // The picture from SetUp is replaced before the dialog opens, and TearDown frees the new one
  // through the same member.
  FreePicture(&source_);
  source_ = NewPicture(4000, 3000);
  const DWORD start = GetTickCount();
  DWORD firstIdle = 0, refresh = 0;
  RunDialog(kActionApply, nullptr,
            {
                [&](HWND d) {
                  firstIdle = GetTickCount() - start;
                  KillTimer(d, kRefreshTimer);
                  BufferInfo copy = {}, result = {};
                  ASSERT_NE(buf32GetInfo(PreviewData(d, IDC_SOURCE_PREVIEW)[1], &copy), 0);
                  ASSERT_NE(buf32GetInfo(ResultRenders().back().image, &result), 0);
                  // The copy is at most a tenth of the picture's 4000 pixels in width. Equal sizes
                  // of copy and result show that the render did not work on the picture itself.
                  EXPECT_LE(copy.width, 400);
                  EXPECT_EQ(result.width, copy.width);
                  EXPECT_EQ(result.height, copy.height);
                  TypeInto(d, IDC_LEVEL_EDIT, "80");
                  const DWORD before = GetTickCount();
                  Tick(d);
                  refresh = GetTickCount() - before;
                  // The first render and this refresh, counted from the start of the test, which
                  // opens a single dialog.
                  EXPECT_EQ(ResultRenders().size(), 2u);
                  Click(d, IDCANCEL);
                },
            });
  printf("12 MP picture: dialog up with its first render after %lu ms; one refresh %lu ms\n",
         firstIdle, refresh);
}

}  // namespace

namespace {

// A frame count whose list cannot be had: no frame could be run or released
// later, so the dialog gives up at once, as a direct run does.
TEST_F(LifeCycle, AFrameListThatCannotBeHadEndsTheDialogAtOnce) {
  host.frameCount = 0x20000000;  // 6 GB of entries
  EXPECT_EQ(RunDialog(kActionApply, nullptr, {}), 0);
  EXPECT_EQ(Errors(), (std::vector<ErrorReport>{kFrameListMemory}));
  EXPECT_EQ(host.frameListQueries, 0);
  EXPECT_EQ(HostRuns(), 0);
  EXPECT_NE(destination_, 0u) << "kept, as after a direct run whose list failed";
}

}  // namespace
