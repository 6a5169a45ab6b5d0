// The setting groups: one table serves setup, both handlers and validation.
// A box that holds no number or one out of range never reaches its trackbar
// or the pending values; only a committing command complains about it.
#include "setting_groups.h"

#include <commctrl.h>

#include "resource_ids.h"
#include "z32comm.h"

const SettingGroup kSettingGroups[kSettingCount] = {
    {IDC_BALANCE_TRACKBAR, IDC_BALANCE_EDIT, IDC_BALANCE_UPDOWN, &kSettings[kSettingBalance]},
    {IDC_STROKE_TRACKBAR, IDC_STROKE_EDIT, IDC_STROKE_UPDOWN, &kSettings[kSettingStrokeLength]},
    {IDC_LEVEL_TRACKBAR, IDC_LEVEL_EDIT, IDC_LEVEL_UPDOWN, &kSettings[kSettingLevel]},
};

int TextLimitOf(const SettingRange& range) {
  int digits = 1;
  for (int32_t rest = range.maximum; rest >= 10; rest /= 10) digits++;
  return digits;
}

namespace {

enum { kMessageChars = 260, kNumberChars = 16 };

// The host's message box record: constants the host knows, the text and the
// number of its string.
constexpr MessageBoxRecord kRangeMessageBox = {
    {0, 0, 0}, nullptr, 1, IDS_VALUE_RANGE, {600, 200, 100, 0, 0}};

// The box's text as an unsigned decimal; false when it is no number or out
// of the group's range.
bool ReadBox(HWND edit, const SettingGroup& group, UINT* value) {
  BOOL isNumber = FALSE;
  *value = GetDlgItemInt(GetParent(edit), GetDlgCtrlID(edit), &isNumber, FALSE);
  const UINT minimum = static_cast<UINT>(group.setting->range.minimum);
  const UINT maximum = static_cast<UINT>(group.setting->range.maximum);
  return isNumber && *value >= minimum && *value <= maximum;
}

void TellRange(const SettingRange& range) {
  char format[kMessageChars] = {};
  char message[kMessageChars] = {};
  LoadStringA(dialogState.moduleInstance, IDS_VALUE_RANGE, format, kMessageChars);
  wsprintfA(message, format, range.minimum, range.maximum);
  MessageBoxRecord record = kRangeMessageBox;
  record.text = message;
  c32ShowMb(&record);
}

}  // namespace

void SetUpSettingGroup(HWND trackbar, HWND upDown, int32_t minimum, int32_t maximum,
                       int32_t pageSize, int32_t tickFrequency, int32_t position) {
  SendMessageA(trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(minimum, maximum));
  SendMessageA(trackbar, TBM_SETPAGESIZE, 0, pageSize);
  SendMessageA(trackbar, TBM_SETTICFREQ, tickFrequency, 0);
  SendMessageA(trackbar, TBM_SETPOS, TRUE, position);
  // Upper limit in the low word, so that the up arrow increases the value.
  SendMessageA(upDown, UDM_SETRANGE, 0, MAKELPARAM(maximum, minimum));
  SendMessageA(upDown, UDM_SETPOS, 0, MAKELPARAM(position, 0));
}

void OnTrackbarScroll(WPARAM wParam, HWND trackbar) {
  for (int i = 0; i < kSettingCount; ++i) {
    if (trackbar != dialogState.trackbars[i]) continue;
    const int32_t position = static_cast<int32_t>(SendMessageA(trackbar, TBM_GETPOS, 0, 0));
    dialogState.sliderTracking = 1;
    if (LOWORD(wParam) == TB_ENDTRACK) {
      dialogState.pendingParams.*kSettingGroups[i].setting->field = position;
      dialogState.sliderTracking = 0;
    }
    char text[kNumberChars] = {};
    wsprintfA(text, "%d", static_cast<int>(position));
    // Raises OnEditChange at once, with the same value.
    SetWindowTextA(dialogState.edits[i], text);
    return;
  }
}

bool OnEditChange(HWND sender) {
  for (int i = 0; i < kSettingCount; ++i) {
    if (sender != dialogState.edits[i]) continue;
    UINT value = 0;
    if (ReadBox(sender, kSettingGroups[i], &value)) {
      SendMessageA(dialogState.trackbars[i], TBM_SETPOS, TRUE, static_cast<LPARAM>(value));
      if (dialogState.sliderTracking == 0) {
        dialogState.pendingParams.*kSettingGroups[i].setting->field = static_cast<int32_t>(value);
      }
    }
    return true;
  }
  return false;
}

int32_t ValidateSettings(HWND dialog, CharcoalParams* params) {
  UINT values[kSettingCount] = {};
  for (int i = 0; i < kSettingCount; ++i) {
    const SettingGroup& group = kSettingGroups[i];
    HWND edit = GetDlgItem(dialog, group.editId);
    if (ReadBox(edit, group, &values[i])) continue;
    TellRange(group.setting->range);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
    return 0;
  }
  for (int i = 0; i < kSettingCount; ++i) {
    params->*kSettingGroups[i].setting->field = static_cast<int32_t>(values[i]);
  }
  return 1;
}
