// The settings dialog's frame: start, the once-a-second refresh of the
// result pane, the repaint on activation, Add, and the two ways out (OK and
// Cancel, through FinishDialog). The previews render from the image the source pane holds, which
// the host may have reduced, and only when the settled values changed.
#include "settings_dialog.h"

#include <commctrl.h>

#include <initializer_list>

#include "dialog_commands.h"
#include "effect_request.h"
#include "frame_run.h"
#include "preview_control.h"
#include "processing_driver.h"
#include "resource_ids.h"
#include "setting_groups.h"
#include "z32base.h"
#include "z32clips.h"
#include "z32comm.h"
#include "z32feui.h"

DialogState dialogState;

namespace {

enum {
  kRefreshTimer = 101,
  kRefreshMilliseconds = 1000,
  kStyleNameChars = 36,
  kStyleFormatChars = 32,
};

bool SameParams(const CharcoalParams& a, const CharcoalParams& b) {
  for (const Setting& setting : kSettings) {
    if (a.*setting.field != b.*setting.field) return false;
  }
  return true;
}

HCURSOR ShowWaitCursor() { return SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }

// The style name and the record of the add dialog, for the current values.
int32_t ShowAddDialog(HWND dialog, int32_t commit) {
  char format[kStyleFormatChars] = {};
  char styleName[kStyleNameChars] = {};
  LoadStringA(dialogState.moduleInstance, IDS_STYLE_NAME_FORMAT, format, kStyleFormatChars);
  const CharcoalParams& params = dialogState.workingParams;
  wsprintfA(styleName, format, params.balance, params.strokeLength, params.level);
  AddDialogRecord record = {};
  record.image = ShownImage(dialogState.resultPreview);
  record.styleName = styleName;
  record.params = &dialogState.workingParams;
  record.paramsSize = sizeof(CharcoalParams);
  lstrcpynA(record.title, dialogState.dialogTitle, sizeof record.title);
  record.callbackRecord = dialogState.request->callbackRecord;
  return z32ShowAddDlg(&record, dialog, commit);
}

void DestroyClipList() {
  if (dialogState.clipList != 0) z32DestroyIIO(dialogState.clipList);
}

// Ends the dialog with 1 for a nonzero outcome; otherwise gives the
// destinations back, the frames' or the picture's, and ends it with 0. The
// frame list stays: the host's picker and clip list refer to it.
void FinishDialog(HWND dialog, int32_t outcome, const ActionRequest* request) {
  if (outcome != 0) {
    EndDialog(dialog, 1);
    return;
  }
  ReleaseFrameDestinations(request);
  EndDialog(dialog, 0);
}

BOOL OnInitDialog(HWND dialog) {
  DialogState& s = dialogState;
  ActionRequest* request = s.request;
  for (int i = 0; i < kSettingCount; ++i) {
    s.trackbars[i] = GetDlgItem(dialog, kSettingGroups[i].trackbarId);
    s.edits[i] = GetDlgItem(dialog, kSettingGroups[i].editId);
    s.upDowns[i] = GetDlgItem(dialog, kSettingGroups[i].upDownId);
  }
  s.sourcePreview = GetDlgItem(dialog, IDC_SOURCE_PREVIEW);
  s.resultPreview = GetDlgItem(dialog, IDC_RESULT_PREVIEW);
  LoadStringA(s.moduleInstance, IDS_ITEM_NAME, s.dialogTitle, kTitleChars);

  for (int id : {IDC_CONTINUE, IDC_UNDO}) {
    if (HWND button = GetDlgItem(dialog, id)) ShowControl(button, false, false);
  }
  RECT window = {};
  GetWindowRect(dialog, &window);
  s.fullWindowSize = {window.right - window.left, window.bottom - window.top};

  s.workingParams = *request->settings;
  // From here on every run of the action takes the values the dialog shows.
  request->settings = &s.workingParams;
  for (int i = 0; i < kSettingCount; ++i) {
    const Setting& setting = *kSettingGroups[i].setting;
    SetUpSettingGroup(s.trackbars[i], s.upDowns[i], setting.range.minimum, setting.range.maximum,
                      setting.step, setting.step, s.workingParams.*setting.field);
    SendMessageA(s.edits[i], EM_LIMITTEXT, TextLimitOf(setting.range), 0);
    // The up-down control narrows its buddy (to 26 pixels under Wine); with
    // the default margins a third digit does not fit, and the box refuses it.
    SendMessageA(s.edits[i], EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(1, 1));
  }

  if (AddMode()) EnableWindow(GetDlgItem(dialog, IDC_ADD), FALSE);
  if ((request->flags & kActionNoHelp) != 0)
    ShowControl(GetDlgItem(dialog, IDC_HELP_BUTTON), false, false);

  s.undoArmed = 1;
  s.firstPick = 1;
  s.clipList = 0;
  // Without the list no frame could be run or released: give up at once, as
  // a direct run does (the failure is reported).
  if (ListFrames(request) == 0) {
    EndDialog(dialog, 0);
    return FALSE;
  }
  if (request->frameCount > 1) s.clipList = PrepareFrameClips();

  s.pendingParams = s.workingParams;
  s.renderedParams = s.workingParams;
  SetTimer(dialog, kRefreshTimer, kRefreshMilliseconds, nullptr);
  ShowInPreview(s.sourcePreview, request->picture.source, 0);

  // The first result; the panes are painted when the dialog first shows.
  RenderResultPreview();

  z32MoveWindow(dialog, -1, kPlacementAtStart);
  return FALSE;
}

void OnRefreshTimer() {
  DialogState& s = dialogState;
  if (SameParams(s.pendingParams, s.renderedParams)) return;
  for (int i = 0; i < kSettingCount; ++i) {
    SendMessageA(s.trackbars[i], TBM_SETPOS, TRUE,
                 s.pendingParams.*kSettingGroups[i].setting->field);
  }
  // Taken before the render, so that a failed render waits for a new change.
  s.renderedParams = s.pendingParams;
  s.workingParams = s.pendingParams;
  if (RenderResultPreview() != 0) InvalidateRect(s.resultPreview, nullptr, FALSE);
}

void OnActivate(WPARAM wParam) {
  DisplayRecord display = {};
  disp32GetDevInfo(&display);
  const WORD how = LOWORD(wParam);
  if (display.kind == kDisplayKindRepaint && (how == WA_ACTIVE || how == WA_CLICKACTIVE)) {
    InvalidateRect(dialogState.sourcePreview, nullptr, FALSE);
    InvalidateRect(dialogState.resultPreview, nullptr, FALSE);
  }
}

INT_PTR OnAdd(HWND dialog) {
  if (ValidateSettings(dialog, &dialogState.workingParams) == 0) return FALSE;
  ShowAddDialog(dialog, 0);
  return TRUE;
}

INT_PTR OnOk(HWND dialog) {
  DialogState& s = dialogState;
  if (ValidateSettings(dialog, &s.workingParams) == 0) return FALSE;
  KillTimer(dialog, kRefreshTimer);
  int32_t result = 1;
  if ((s.request->flags & kActionApply) != 0 && !SameParams(s.workingParams, s.previewedParams)) {
    result = RenderDestination();
  } else if (AddMode()) {
    result = ShowAddDialog(dialog, 1);
  }
  DestroyClipList();
  const bool keepSettings = AddMode() ? result == 1 : result != 0;
  if (s.request->params != nullptr && keepSettings) *s.request->params = s.workingParams;
  FinishDialog(dialog, result, s.request);
  s.previewedParams = kNothingPreviewed;
  return TRUE;
}

void OnCancel(HWND dialog) {
  KillTimer(dialog, kRefreshTimer);
  DestroyClipList();
  FinishDialog(dialog, 0, dialogState.request);
  SendErrorReport(kDialogCancelled);
  dialogState.previewedParams = kNothingPreviewed;
}

INT_PTR OnCommand(HWND dialog, WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == EN_CHANGE && OnEditChange(reinterpret_cast<HWND>(lParam))) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: return OnOk(dialog);
    case IDCANCEL: OnCancel(dialog); break;
    case IDC_ADD: return OnAdd(dialog);
    case IDC_PREVIEW: OnPreview(dialog); break;
    case IDC_CONTINUE: OnContinue(dialog); break;
    case IDC_UNDO: OnUndoRedo(dialog); break;
    case IDC_THUMBNAIL: return OnThumbnail(dialog);
    case IDC_HELP_BUTTON: OnHelp(dialog); break;
    default: break;
  }
  return TRUE;
}

}  // namespace

void NotifyHost(int32_t code) {
  HostCallbackRecord* record = dialogState.request->callbackRecord;
  if (record != nullptr && record->callback != nullptr) {
    record->callback(code, 0, 0, record->userData);
  }
}

void ReadPreviewData(HWND preview, int32_t words[kPreviewDataWords]) {
  const auto* data = reinterpret_cast<const int32_t*>(GetWindowLongA(preview, 0));
  for (int i = 0; i < kPreviewDataWords; ++i) words[i] = data != nullptr ? data[i] : 0;
}

BufferHandle ShownImage(HWND preview) {
  int32_t words[kPreviewDataWords] = {};
  ReadPreviewData(preview, words);
  return static_cast<BufferHandle>(words[kPreviewDataShownImage]);
}

void ShowInPreview(HWND preview, BufferHandle image, int32_t displayWord) {
  PreviewImageRecord record = {image, 0, displayWord};
  SendMessageA(preview, kPreviewSetImage, reinterpret_cast<WPARAM>(&record), 0);
}

void SetDefaultButtonStyle(HWND button, bool isDefault) {
  const LONG style = GetWindowLongA(button, GWL_STYLE);
  const bool hasIt = (style & BS_DEFPUSHBUTTON) != 0;
  if (hasIt == isDefault) return;
  const LONG changed = isDefault ? style | BS_DEFPUSHBUTTON : style & ~BS_DEFPUSHBUTTON;
  SendMessageA(button, BM_SETSTYLE, static_cast<WPARAM>(changed), TRUE);
}

void ShowControl(HWND control, bool enabled, bool shown) {
  EnableWindow(control, enabled ? TRUE : FALSE);
  ShowWindow(control, shown ? SW_SHOWNORMAL : SW_HIDE);
}

int32_t RenderResultPreview(void) {
  DialogState& s = dialogState;
  // Without the host's record: previews neither report progress nor poll Esc.
  s.resultPreviewBuffer = 0;
  const FrameEntry preview = {ShownImage(s.sourcePreview), s.request->picture.passThrough,
                              &s.resultPreviewBuffer};
  HCURSOR previous = ShowWaitCursor();
  const int32_t rendered = RunEffect(s.request, &preview, nullptr);
  SetCursor(previous);
  // A run that failed after allocating the fresh result leaves it to no one:
  // it never reaches a pane.
  if (rendered == 0) {
    ReleaseBuffer(&s.resultPreviewBuffer);
    return 0;
  }
  // The pane's from here on: the module never frees a buffer a pane holds.
  ShowInPreview(s.resultPreview, s.resultPreviewBuffer, 0);
  return 1;
}

int32_t RenderDestination(void) {
  HCURSOR previous = ShowWaitCursor();
  const int32_t result = RunEffectOnFrames(dialogState.request);
  SetCursor(previous);
  return result;
}

namespace {

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_ACTIVATE: OnActivate(wParam); return FALSE;
    case WM_TIMER: OnRefreshTimer(); return FALSE;
    case WM_HSCROLL: OnTrackbarScroll(wParam, reinterpret_cast<HWND>(lParam)); return TRUE;
    case WM_COMMAND: return OnCommand(dialog, wParam, lParam);
    default: return FALSE;
  }
}

}  // namespace

INT_PTR OpenSettingsDialog(HINSTANCE module, ActionRequest* request) {
  dialogState.moduleInstance = module;
  dialogState.request = request;
  const ActionArgs args = {request->ownerWindow,
                           request->picture.source,
                           request->picture.passThrough,
                           request->picture.destination,
                           request->pixelFormat,
                           request->requestTag,
                           request->flags,
                           request->params,
                           request->callbackRecord};
  return DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_SETTINGS), request->ownerWindow,
                         SettingsDialogProc, reinterpret_cast<LPARAM>(&args));
}
