// The three linked setting groups of the dialog (trackbar, edit box, up-down
// control each), how a change in one control reaches the others and the
// pending values, and the range check every committing command runs first.
#pragma once

#include <windows.h>

#include "charcoal_settings.h"
#include "dialog_state.h"

struct SettingGroup {
  int trackbarId;
  int editId;
  int upDownId;
  const Setting* setting;  // its range, its step (the page and the ticks) and its field
};

extern const SettingGroup kSettingGroups[kSettingCount];

// The characters an edit box takes: the digits of the largest value.
int TextLimitOf(const SettingRange& range);

// Range, page, ticks and position of a trackbar and its up-down control, in
// the order the controls are told.
void SetUpSettingGroup(HWND trackbar, HWND upDown, int32_t minimum, int32_t maximum,
                       int32_t pageSize, int32_t tickFrequency, int32_t position);
// WM_HSCROLL from a trackbar: its edit box follows the thumb; the pending
// value changes only when the movement ends.
void OnTrackbarScroll(WPARAM wParam, HWND trackbar);
// EN_CHANGE: true when sender is one of the three edit boxes (handled).
bool OnEditChange(HWND sender);
// 1 and all three values in params when every box holds a value in range;
// else 0 after telling the user about the first box that does not.
int32_t ValidateSettings(HWND dialog, CharcoalParams* params);
