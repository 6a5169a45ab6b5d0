#include "comm_window_services.h"

#include <windows.h>

void CommPlaceWindow(void* window, int32_t placement, void* pictureWindow) {
  HWND placed = static_cast<HWND>(window);
  HWND picture = static_cast<HWND>(pictureWindow);
  if (!IsWindow(placed) || (placement != kPlacementAtStart && placement != kPlacementCompact)) return;
  if (picture != nullptr && !IsWindow(picture)) picture = nullptr;
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoA(MonitorFromWindow(picture != nullptr ? picture : placed,
                                    MONITOR_DEFAULTTONEAREST),
                  &monitor);
  const RECT& screen = monitor.rcWork;
  // Over the picture: its window for centring, its client area (below the
  // caption) for the top edge.
  RECT over = screen;
  if (picture != nullptr) {
    GetWindowRect(picture, &over);
    if (placement == kPlacementCompact) {
      POINT clientTop = {0, 0};
      ClientToScreen(picture, &clientTop);
      over.top = clientTop.y;
    }
  }
  RECT rect;
  GetWindowRect(placed, &rect);
  LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
  LONG x = over.left + (over.right - over.left - width) / 2;
  LONG y = placement == kPlacementCompact ? over.top : over.top + (over.bottom - over.top - height) / 2;
  // On screen: the right and bottom edges first, so that the top left wins
  // for a window larger than the screen.
  if (x + width > screen.right) x = screen.right - width;
  if (y + height > screen.bottom) y = screen.bottom - height;
  if (x < screen.left) x = screen.left;
  if (y < screen.top) y = screen.top;
  SetWindowPos(placed, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CommShowMessageBox(const char* text) {
  MessageBoxA(GetActiveWindow(), text, "Charcoal", MB_OK | MB_ICONWARNING);
}
