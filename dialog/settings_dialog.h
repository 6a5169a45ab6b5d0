// The settings dialog, opened by z32zPiAction for dialog actions with an
// ActionArgs record as its creation parameter.
#pragma once

#include <windows.h>

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
