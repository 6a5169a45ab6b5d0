// Placing the host's own small windows over the window they belong to, kept
// on the screen: the stand-ins' picker, add dialog and message boxes.
#pragma once

#include <windows.h>

// The work area of the monitor nearest to window.
inline RECT WorkAreaNear(HWND window) {
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

// Moves window's top left to (x, y), kept inside screen: the right and
// bottom edges first, so that the top left wins for a window larger than
// the screen.
inline void MoveInside(HWND window, LONG x, LONG y, const RECT& screen) {
  RECT rect;
  GetWindowRect(window, &rect);
  const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (x + width > screen.right) x = screen.right - width;
  if (y + height > screen.bottom) y = screen.bottom - height;
  if (x < screen.left) x = screen.left;
  if (y < screen.top) y = screen.top;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Centres window over its owner (left where it is without one).
inline void CentreOverOwner(HWND window) {
  HWND owner = GetWindow(window, GW_OWNER);
  if (owner == nullptr || !IsWindowVisible(owner)) return;
  RECT over, rect;
  GetWindowRect(owner, &over);
  GetWindowRect(window, &rect);
  MoveInside(window, over.left + (over.right - over.left - (rect.right - rect.left)) / 2,
             over.top + (over.bottom - over.top - (rect.bottom - rect.top)) / 2,
             WorkAreaNear(owner));
}
