// A plug-in with a settings dialog of its own that plays one scripted
// session through the host program's dialog mode, to prove the host side:
// the preview panes, the picture window at the notices, the real message
// box, picker and add dialog, and what the host does with the outcome. Its
// "effect" inverts the picture. It prints what it found on stdout, one line
// a step, for the test to match. The caller's balance picks the ending:
// 1 OK with settings 4, 6, 80; 2 Cancel; 3 (with --add) OK, then Cancel in the
// gallery dialog, which ends the action with 0 and no error report.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "dialog_template.h"
#include "error_reports.h"
#include "preview_control.h"
#include "resource_ids.h"
#include "test_plugin.h"
#include "thread_dialog.h"
#include "window_checks.h"
#include "z32base.h"
#include "z32comm.h"
#include "z32feui.h"

namespace {

enum { kStepTimer = 1 };
// Finish compares the caller's balance with these two; any other value, 2 included, takes the
// cancel ending.
const int kBalanceOk = 1;
const int kBalanceGalleryCancel = 3;

// One global session, because the timer-driven steps and the notices get no context of their own.
// destination points at the caller's variable, so writing through it is how the result leaves the
// plug-in; frames stays empty unless the host reports more than one.
struct Session {
  HWND owner;
  uint32_t flags;
  CharcoalParams* params;
  HostCallbackRecord* callbackRecord;
  BufferHandle source;
  BufferHandle* destination;
  int32_t frameCount;
  std::vector<FrameEntry> frames;
  // The case RunStep takes at its next tick.
  int step;
};
Session gSession;

// ---- host services, as a dialog uses them -----------------------------------

void Invert(BufferHandle source, BufferHandle target) {
  // The loop runs over the source's size, so the target must be at least as large, with three
  // bytes a pixel. Each byte becomes 255 minus itself: 200 turns into 55.
  BufferInfo info = {};
  buf32GetInfo(source, &info);
  int32_t lockWord = 0;
  buf32Lock(source, 1, &lockWord);
  buf32Lock(target, 2, &lockWord);
  for (int32_t y = 0; y < info.height; y++) {
    for (int32_t x = 0; x < info.width; x++) {
      const uint8_t* from = buf32PointAddr(source, x, y);
      uint8_t* to = buf32PointAddr(target, x, y);
      for (int c = 0; c < 3; c++) to[c] = static_cast<uint8_t>(255 - from[c]);
    }
  }
  buf32Unlock(target);
  buf32Unlock(source);
}

// Without a record or a callback the answer is 0 and data stays untouched, which is why
// StartSession presets the frame count to 1 before asking.
int32_t Notify(int32_t code, uintptr_t data) {
  HostCallbackRecord* record = gSession.callbackRecord;
  if (record == nullptr || record->callback == nullptr) return 0;
  return record->callback(code, 0, 0, data);
}

// The pane keeps a pointer to its data words in its window's extra bytes at offset 0. The callers
// here take word 1 as the handle of the image shown.
const int32_t* DataOf(HWND dialog, int pane) {
  return reinterpret_cast<const int32_t*>(GetWindowLongPtrA(GetDlgItem(dialog, pane), 0));
}

// The message is sent, not posted, so the record on this stack frame lives until the pane has
// handled it.
void Give(HWND dialog, int pane, BufferHandle image, int32_t displayWord) {
  PreviewImageRecord record = {image, 0, displayWord};
  SendDlgItemMessageA(dialog, pane, kPreviewSetImage, reinterpret_cast<WPARAM>(&record), 0);
}

// What the host's picture window (the owner) shows, by name.
const char* OwnerShows(void) {
  HWND pane = FindWindowExA(gSession.owner, nullptr, "PicClass", nullptr);
  if (pane == nullptr) return "nothing";
  BufferHandle shown =
      static_cast<BufferHandle>(reinterpret_cast<const int32_t*>(GetWindowLongPtrA(pane, 0))[6]);
  // With several frames the first frame's destination is the one expected in the owner's window,
  // otherwise the caller's single one.
  BufferHandle destination =
      gSession.frameCount > 1 ? *gSession.frames[0].destination : *gSession.destination;
  return shown == gSession.source ? "source" : shown == destination ? "destination" : "other";
}

// The format must take exactly one string. Flushing each line keeps the steps already reported
// even if a later one ends the process.
void Report(const char* format, const char* text) {
  printf("dialog: ");
  printf(format, text);
  printf("\n");
  fflush(stdout);
}

// ---- pressing the host's dialogs --------------------------------------------

struct HostDialogPress {
  const char* caption;
  const char* button;
  int listIndex;  // -1: leave the list as it is
};
// Holds one pending press at a time, since a timer callback receives no data of its own.
HostDialogPress gPress;

// Runs every 20 ms from the message loop of the modal dialog it waits for, and does nothing until
// that dialog is found. The timer is killed before the button is pressed, so that one request
// makes one press.
void CALLBACK PressHostDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindThreadDialog(gPress.caption);
  if (dialog == nullptr) return;
  KillTimer(nullptr, timer);
  Report(CentredOverOwner(dialog) ? "%s centred over its owner" : "%s away from its owner",
         gPress.caption);
  HWND list = FindWindowExA(dialog, nullptr, "ListBox", nullptr);
  // The row is selected before the click, as the click may close the dialog.
  if (list != nullptr && gPress.listIndex >= 0) {
    SendMessageA(list, LB_SETCURSEL, gPress.listIndex, 0);
  }
  HWND button = FindWindowExA(dialog, nullptr, "Button", gPress.button);
  if (button != nullptr) SendMessageA(button, BM_CLICK, 0, 0);
}

// Call this before opening the dialog: the opening call returns only once the dialog is closed.
// With no window given, SetTimer ignores the id 0 and makes a new one, which the callback gets
// back and kills.
void PressWhenOpen(const char* caption, const char* button, int listIndex) {
  gPress = {caption, button, listIndex};
  SetTimer(nullptr, 0, 20, PressHostDialog);
}

// ---- the scripted session ------------------------------------------------------

void RenderResult(HWND dialog) {
  // The input is whatever the source pane shows now, so that pane must have its image first.
  BufferHandle preview = static_cast<BufferHandle>(DataOf(dialog, IDC_SOURCE_PREVIEW)[1]);
  BufferHandle result = 0;
  AllocateLike(preview, &result);
  Invert(preview, result);
  Give(dialog, IDC_RESULT_PREVIEW, result, 0);
}

void Preview(void) {
  if (gSession.frameCount > 1) {
    for (FrameEntry& frame : gSession.frames) {
      // Frame destinations are made on first use; the single destination was already allocated in
      // z32zPiAction.
      if (*frame.destination == 0) AllocateLike(frame.source, frame.destination);
      Invert(frame.source, *frame.destination);
    }
  } else {
    Invert(gSession.source, *gSession.destination);
  }
  // Sent only after the pixels are written, so the host finds a finished picture.
  Notify(kNotifyApplied, gSession.callbackRecord->userData);
}

void ReleaseDestinations(void) {
  // Collects the variables and not the handles, because each must also be set to 0 for the host to
  // see that no result is left.
  std::vector<BufferHandle*> variables;
  if (gSession.frameCount > 1) {
    for (FrameEntry& frame : gSession.frames) variables.push_back(frame.destination);
  } else {
    variables.push_back(gSession.destination);
  }
  for (BufferHandle* variable : variables) {
    // The query without an info record serves as a check that the handle still names a buffer
    // before it is freed.
    if (*variable != 0 && buf32GetInfo(*variable, nullptr)) buf32Free(*variable);
    *variable = 0;
  }
}

void ShowMessage(void) {
  char text[] = "Please enter a number between 0 and 10.";
  MessageBoxRecord record = {{0, 0, 0}, text, 1, 509, {600, 200, 100, 0, 0}};
  PressWhenOpen("Charcoal", "OK", -1);
  c32ShowMb(&record);
}

void Pick(HWND dialog) {
  const int32_t* data = DataOf(dialog, IDC_SOURCE_PREVIEW);
  BufferHandle chosen = 0;
  int32_t displayWord = 0;
  bool many = gSession.frameCount > 1;
  PickDialogRecord record = {};
  record.frameCount = gSession.frameCount;
  record.frameList = many ? gSession.frames.data() : nullptr;
  record.firstPick = 1;
  for (int i = 0; i < 5; ++i) record.sourceData[i] = data[kPickSourceDataWords[i]];
  record.chosenImage = &chosen;
  record.displayWord = &displayWord;
  // The last entry: the picture alone, or the last frame.
  PressWhenOpen("Choose the preview picture", "OK", many ? gSession.frameCount : 0);
  int32_t result = z32ShowPickDlg(&record, dialog);
  char text[80];
  // Testing many first keeps back() away from an empty list.
  bool lastFrame = many && chosen == gSession.frames.back().source;
  snprintf(text, sizeof text, "%d %s display %d", result,
           chosen == gSession.source && !many ? "picture"
           : lastFrame                        ? "last frame"
                                              : "other",
           displayWord);
  Report("picked %s", text);
  // Any other result leaves both panes as they were. After a choice the source pane is set first,
  // because RenderResult reads it.
  if (result == kPickChosen) {
    Give(dialog, IDC_SOURCE_PREVIEW, chosen, displayWord);
    RenderResult(dialog);
  }
}

// Offers the result pane's image with the same settings Finish hands out, 4, 6 and 80. commit is 0
// for the trial in step 5 and 1 when called from Finish; the gallery's answer is returned for the
// report.
int32_t Add(HWND dialog, int32_t commit, const char* button) {
  char styleName[36] = "Scripted-4-6-80";
  CharcoalParams chosen = {4, 6, 80};
  AddDialogRecord record = {};
  record.image = static_cast<BufferHandle>(DataOf(dialog, IDC_RESULT_PREVIEW)[1]);
  record.styleName = styleName;
  record.params = &chosen;
  record.paramsSize = sizeof chosen;
  strcpy(record.title, "Scripted");
  record.callbackRecord = gSession.callbackRecord;
  PressWhenOpen("Add to the gallery", button, -1);
  return z32ShowAddDlg(&record, dialog, commit);
}

void Finish(HWND dialog) {
  // This ending sets no error itself; it drops the destinations and ends with 0.
  if (gSession.params->balance == kBalanceGalleryCancel) {
    char text[16];
    snprintf(text, sizeof text, "%d", Add(dialog, 1, "Cancel"));
    Report("add at OK %s", text);
    ReleaseDestinations();
    EndDialog(dialog, 0);
    return;
  }
  // A plain cancel differs from the gallery's by the error report it leaves for the host.
  if (gSession.params->balance != kBalanceOk) {
    ReleaseDestinations();
    const ErrorReport& cancelled = kDialogCancelled;
    c32SetDLLErrInfo(0, cancelled.code, 0, cancelled.origin, cancelled.detail1, cancelled.detail2);
    EndDialog(dialog, 0);
    return;
  }
  // The gallery's answer is only printed here: the settings are written and the dialog ends with 1
  // whatever it was.
  if (gSession.flags & 1) {
    char text[16];
    snprintf(text, sizeof text, "%d", Add(dialog, 1, "&Add"));
    Report("add at OK %s", text);
  }
  *gSession.params = CharcoalParams{4, 6, 80};
  EndDialog(dialog, 1);
}

// One step a tick; the timer is off while a step runs, since the host's
// dialogs run message loops of their own.
void RunStep(HWND dialog) {
  KillTimer(dialog, kStepTimer);
  // The step advances before its case runs. Ticks one to six take cases 0 to 5 and the seventh
  // reaches Finish, which returns without restarting the timer because the dialog has ended.
  switch (gSession.step++) {
    case 0:
      Preview();
      z32MoveWindow(dialog, -1, kPlacementCompact);
      Report("applied, owner shows %s", OwnerShows());
      break;
    case 1:
      Notify(kNotifyUndo, gSession.callbackRecord->userData);
      Report("undo, owner shows %s", OwnerShows());
      break;
    case 2:
      Notify(kNotifyRedo, gSession.callbackRecord->userData);
      Report("redo, owner shows %s", OwnerShows());
      break;
    case 3:
      // Into the work area's top left corner, away from the screen's centre,
      // so that a host dialog centred on the screen is not over its owner.
      MoveToCorner(dialog);
      ShowMessage();
      Report("%s", "message box closed");
      break;
    case 4: Pick(dialog); break;
    case 5:
      // With this flag set the gallery is left to Finish, so a session with balance 1 opens it
      // once either way.
      if (!(gSession.flags & 1)) {
        char text[16];
        snprintf(text, sizeof text, "%d", Add(dialog, 0, "&Don't add"));
        Report("add %s", text);
      }
      break;
    default: Finish(dialog); return;
  }
  SetTimer(dialog, kStepTimer, 10, nullptr);
}

void StartSession(HWND dialog) {
  Report("help %s", (gSession.flags & kActionNoHelp) != 0 ? "hidden" : "shown");
  gSession.frameCount = 1;
  Notify(kQueryFrameCount, reinterpret_cast<uintptr_t>(&gSession.frameCount));
  if (gSession.frameCount > 1) {
    // The list gets its full size, zeroed, before the host is given its address to fill.
    gSession.frames.assign(gSession.frameCount, FrameEntry{});
    Notify(kQueryFrameList, reinterpret_cast<uintptr_t>(gSession.frames.data()));
  }
  char text[16];
  snprintf(text, sizeof text, "%d", gSession.frameCount);
  Report("frames %s", text);
  Give(dialog, IDC_SOURCE_PREVIEW, gSession.source, 0);
  RenderResult(dialog);
  z32MoveWindow(dialog, -1, kPlacementAtStart);
  // Started last, so the first step finds both panes filled.
  SetTimer(dialog, kStepTimer, 10, nullptr);
}

// Commands are not handled, so Esc or a close request does not end the session; only Finish does.
// The press timer has no window and calls its own function, so its ticks do not arrive here.
INT_PTR CALLBACK SessionProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    StartSession(dialog);
    return TRUE;
  }
  if (message == WM_TIMER) {
    RunStep(dialog);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// Without extern a const at this level would be private to this source file.
extern const char kTestPluginName[] = "Scripted";

extern "C" {

int32_t HOSTCALL z32zPiAction(const char*, void* owner, uint32_t flags, int32_t,
                              CharcoalParams* params, int32_t, BufferHandle source, int32_t,
                              BufferHandle* destination, HostCallbackRecord* callbackRecord) {
  if (*destination == 0) AllocateLike(source, destination);
  // Replaces the whole session, so a second run starts again at step 0 with one frame and an empty
  // list.
  gSession = Session{
      static_cast<HWND>(owner), flags, params, callbackRecord, source, destination, 1, {}, 0};
  DialogTemplate dialog = {};
  TemplateBegin(&dialog, "Scripted", 180, 100);
  TemplateItem(&dialog, 0, 6, 6, 80, 80, IDC_SOURCE_PREVIEW, 0, "PicClass", "1");
  TemplateItem(&dialog, 0, 92, 6, 80, 80, IDC_RESULT_PREVIEW, 0, "PicClass", "");
  // Blocks until the dialog ends. Only the OK ending gives 1; a cancel or a dialog that could not
  // be made returns 0.
  return TemplateRun(&dialog, gSession.owner, SessionProc, 0) == 1;
}

}  // extern "C"
