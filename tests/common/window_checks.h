// Where a window came up, for tests that look at the host's own dialogs.
#pragma once

#include <windows.h>
#include <stdlib.h>

// 1 when window's centre is its owner's on each axis, or it touches the
// work area's edge on that axis (kept on the screen).
inline bool CentredOverOwner(HWND window) {
  HWND owner = GetWindow(window, GW_OWNER);
  if (owner == nullptr) return false;
  RECT rect, over;
  GetWindowRect(window, &rect);
  GetWindowRect(owner, &over);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoA(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  const LONG dx = (rect.left + rect.right) - (over.left + over.right);
  const LONG dy = (rect.top + rect.bottom) - (over.top + over.bottom);
  return (labs(dx) <= 2 || rect.left == work.left || rect.right == work.right) &&
         (labs(dy) <= 2 || rect.top == work.top || rect.bottom == work.bottom);
}

// Moves window into the top left corner of the work area, away from the
// screen's centre, so that a dialog centred on the screen is not over it.
inline void MoveToCorner(HWND window) {
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
