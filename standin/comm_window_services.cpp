#include "comm_window_services.h"

#include <windows.h>

#include "window_centring.h"

namespace {

HHOOK boxHook = nullptr;

// The message box, as it is first activated, over the window it belongs to
// (the system would centre it on the screen).
LRESULT CALLBACK CentreMessageBox(int code, WPARAM window, LPARAM data) {
  if (code == HCBT_ACTIVATE) {
    CentreOverOwner(reinterpret_cast<HWND>(window));
    UnhookWindowsHookEx(boxHook);
    boxHook = nullptr;
    return 0;
  }
  return CallNextHookEx(boxHook, code, window, data);
}

}  // namespace

void CommPlaceWindow(void* window, int32_t placement, void* pictureWindow) {
  HWND placed = static_cast<HWND>(window);
  HWND picture = static_cast<HWND>(pictureWindow);
  if (!IsWindow(placed) || (placement != kPlacementAtStart && placement != kPlacementCompact)) return;
  if (picture != nullptr && !IsWindow(picture)) picture = nullptr;
  const RECT screen = WorkAreaNear(picture != nullptr ? picture : placed);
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
  MoveInside(placed, x, y, screen);
}

void CommShowMessageBox(const char* text) {
  boxHook = SetWindowsHookExA(WH_CBT, CentreMessageBox, nullptr, GetCurrentThreadId());
  MessageBoxA(GetActiveWindow(), text, "Charcoal", MB_OK | MB_ICONWARNING);
  if (boxHook != nullptr) UnhookWindowsHookEx(boxHook);
  boxHook = nullptr;
}
