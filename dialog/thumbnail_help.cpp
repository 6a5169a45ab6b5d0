// Thumbnail hands the choice of the source pane's image to the host's
// picker and renders the result pane again from the new choice; Help opens
// the help file that lies beside the module.
#include <windows.h>

#include <commctrl.h>

#include "../host/z32comm.h"
#include "../host/preview_control.h"
#include "../host/z32feui.h"
#include "../plugin/module_state.h"
#include "dialog_commands.h"
#include "setting_groups.h"

namespace {

enum { kPathChars = 260, kHelpContext = 1006, kPicked = 1 };

// The help file "zpi.hlp", opened in its window "d".
constexpr char kHelpFile[] = "zpi.hlp>d";

constexpr int kPassedSourceWords[5] = {0, 6, 7, 8, 9};

}  // namespace

INT_PTR OnThumbnail(HWND dialog) {
  DialogState& s = dialogState;
  BufferHandle chosenImage = 0;
  int32_t displayWord = 0;
  if (ValidateSettings(dialog, &s.workingParams) == 0) return FALSE;

  int32_t sourceData[kPreviewDataWords] = {};
  ReadPreviewData(s.sourcePreview, sourceData);
  const bool frames = s.frameCount > 1;
  PickDialogRecord record = {};
  record.frameCount = s.frameCount;
  record.frameList = frames ? s.frameList : nullptr;
  record.clipList = frames ? s.clipList : 0;
  record.firstPick = s.firstPick;
  for (int i = 0; i < 5; ++i) record.sourceData[i] = sourceData[kPassedSourceWords[i]];
  record.chosenImage = &chosenImage;
  record.displayWord = &displayWord;
  s.firstPick = 0;
  if (z32ShowPickDlg(&record, dialog) != kPicked) return FALSE;

  ShowInPreview(s.sourcePreview, chosenImage, displayWord);
  InvalidateRect(s.sourcePreview, nullptr, TRUE);
  // The trackbars hold the latest values, settled or not.
  s.resultPreviewBuffer = 0;
  for (int i = 0; i < kSettingCount; ++i) {
    s.workingParams.*kSettingGroups[i].field =
        static_cast<int32_t>(SendMessageA(s.trackbars[i], TBM_GETPOS, 0, 0));
  }
  RenderResultPreview(&s.workingParams, s.resultPreview, ShownImage(s.sourcePreview),
                      &s.resultPreviewBuffer, s.pixelFormat, TRUE, s.passThrough, s.requestTag);
  return TRUE;
}

void OnHelp(HWND dialog) {
  char path[kPathChars] = {};
  const DWORD length = GetModuleFileNameA(moduleInstance, path, kPathChars);
  // A path cut short by the buffer names no real folder.
  if (length == 0 || length >= kPathChars) return;
  zfdSplitPathname(path, 0, path);
  // The folder plus the file name must fit; a longer one opens no help.
  if (lstrlenA(path) + lstrlenA(kHelpFile) >= kPathChars) return;
  lstrcatA(path, kHelpFile);
  WinHelpA(dialog, path, HELP_CONTEXT, kHelpContext);
}
