// Thumbnail hands the choice of the source pane's image to the host's
// picker, which offers the frames through a clip list made at start, and
// renders the result pane again from the new choice; Help opens the help
// file that lies beside the module.
#include <windows.h>

#include <commctrl.h>

#include "dialog_commands.h"
#include "preview_control.h"
#include "setting_groups.h"
#include "z32clips.h"
#include "z32comm.h"
#include "z32feui.h"

namespace {

enum { kPathChars = 260, kHelpContext = 1006 };

// The help file "zpi.hlp", opened in its window "d".
constexpr char kHelpFile[] = "zpi.hlp>d";

}  // namespace

int32_t PrepareFrameClips(void) {
  const int32_t clipList = z32CreateIIO(0);
  ClipAttributeRecord attributes = {};
  z32IIOAction(clipList, kClipReadAttributes, 0, &attributes);
  for (const ClipAttribute& attribute : kFrameClipAttributes) {
    attributes.words[attribute.offset / 4] = attribute.value;
  }
  z32IIOAction(clipList, kClipApplyAttributes, 0, &attributes);
  return clipList;
}

INT_PTR OnThumbnail(HWND dialog) {
  DialogState& s = dialogState;
  BufferHandle chosenImage = 0;
  int32_t displayWord = 0;
  if (ValidateSettings(dialog, &s.workingParams) == 0) return FALSE;

  int32_t sourceData[kPreviewDataWords] = {};
  ReadPreviewData(s.sourcePreview, sourceData);
  PickDialogRecord record = {};
  record.frameCount = s.request->frameCount;
  record.frameList = s.request->frames;  // null for a single picture
  record.clipList = s.request->frameCount > 1 ? s.clipList : 0;
  record.firstPick = s.firstPick;
  for (int i = 0; i < 5; ++i) record.sourceData[i] = sourceData[kPickSourceDataWords[i]];
  record.chosenImage = &chosenImage;
  record.displayWord = &displayWord;
  s.firstPick = 0;
  if (z32ShowPickDlg(&record, dialog) != kPickChosen) return FALSE;

  ShowInPreview(s.sourcePreview, chosenImage, displayWord);
  InvalidateRect(s.sourcePreview, nullptr, TRUE);
  // The trackbars hold the latest values, settled or not.
  for (int i = 0; i < kSettingCount; ++i) {
    s.workingParams.*kSettingGroups[i].setting->field =
        static_cast<int32_t>(SendMessageA(s.trackbars[i], TBM_GETPOS, 0, 0));
  }
  if (RenderResultPreview() != 0) InvalidateRect(s.resultPreview, nullptr, TRUE);
  return TRUE;
}

void OnHelp(HWND dialog) {
  char path[kPathChars] = {};
  const DWORD length = GetModuleFileNameA(dialogState.moduleInstance, path, kPathChars);
  // A path cut short by the buffer names no real folder.
  if (length == 0 || length >= kPathChars) return;
  zfdSplitPathname(path, 0, path);
  // The folder plus the file name must fit; a longer one opens no help.
  if (lstrlenA(path) + lstrlenA(kHelpFile) >= kPathChars) return;
  lstrcatA(path, kHelpFile);
  WinHelpA(dialog, path, HELP_CONTEXT, kHelpContext);
}
