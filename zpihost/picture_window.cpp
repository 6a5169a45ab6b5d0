/*
 * Shows an image in a top-level window whose client area is filled by one child control. The
 * window's user data points to a PictureState, through which the window procedure and the
 * functions called from outside reach the pane and the current image. Opening, resizing and
 * switching the image all end in PaneShow, which hands the pane the image anew. Destroying the
 * window frees the state.
 */
#include "picture_window.h"

#include <algorithm>

#include "../host/preview_control.h"
#include "../host/z32base.h"

namespace {

const char kPictureClass[] = "ZpihostPicture";
const int kPaneId = 1;
// The share of the work area the window may take at most, and its least
// client size.
const int kWorkAreaPercent = 75;
const int kLeastClient = 240;

// Made by OpenPictureWindow and deleted at WM_NCDESTROY. The image is only borrowed: nothing here
// releases it, and each resize sends it again, so it must stay valid while it is shown.
struct PictureState {
  HWND pane;
  BufferHandle image;
};

PictureState* StateOf(HWND window) {
  return reinterpret_cast<PictureState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Gives the pane the image again, so that its copy fits its present size.
void PaneShow(const PictureState* state) {
  if (state->image == 0) return;
  PreviewImageRecord record = {state->image, 0, 0};
  SendMessageA(state->pane, kPreviewSetImage, reinterpret_cast<WPARAM>(&record), 0);
  InvalidateRect(state->pane, nullptr, TRUE);
}

LRESULT CALLBACK PictureWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PictureState* state = StateOf(window);
  switch (message) {
    case WM_SIZE:
      // The state is still null while CreateWindowExA runs, and a minimized window has no client
      // area worth scaling to.
      if (state != nullptr && wParam != SIZE_MINIMIZED) {
        MoveWindow(state->pane, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        PaneShow(state);
      }
      return 0;
    case WM_CLOSE:
      // The program closes the window when the dialog is over.
      return 0;
    case WM_NCDESTROY:
      // The last message a window gets, after its pane is gone, so nothing can need the state any
      // more.
      delete state;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterPictureClass(void) {
  WNDCLASSA windowClass = {};
  // A second window finds the class in place; registering the same name again would fail.
  if (GetClassInfoA(GetModuleHandleA(nullptr), kPictureClass, &windowClass)) return true;
  windowClass.lpfnWndProc = PictureWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kPictureClass;
  return RegisterClassA(&windowClass) != 0;
}

// The client size that shows the image whole within the work area's share,
// never larger than the image.
SIZE ClientSizeFor(BufferHandle image) {
  BufferInfo info = {};
  buf32GetInfo(image, &info);
  RECT area = {};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  LONG boxWidth = (area.right - area.left) * kWorkAreaPercent / 100;
  LONG boxHeight = (area.bottom - area.top) * kWorkAreaPercent / 100;
  // A work area of 1920 by 1040 gives a box of 1440 by 780; an image of 3000 by 2000 then scales
  // by min(1, 0.48, 0.39) to 1170 by 780. One of 100 by 50 keeps scale 1 and gets the least client
  // size, 240 by 240. The max with 1 prevents a division by zero.
  double scale = std::min({1.0, static_cast<double>(boxWidth) / std::max(info.width, 1),
                           static_cast<double>(boxHeight) / std::max(info.height, 1)});
  SIZE size = {std::max(static_cast<LONG>(info.width * scale), static_cast<LONG>(kLeastClient)),
               std::max(static_cast<LONG>(info.height * scale), static_cast<LONG>(kLeastClient))};
  return size;
}

}  // namespace

HWND OpenPictureWindow(const char* title, BufferHandle image) {
  if (!RegisterPictureClass()) return nullptr;
  SIZE client = ClientSizeFor(image);
  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT frame = {0, 0, client.cx, client.cy};
  // CreateWindowExA takes the outer size, so the borders and title bar are added to the client
  // size.
  AdjustWindowRect(&frame, style, FALSE);
  HWND window = CreateWindowExA(0, kPictureClass, title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return nullptr;
  PictureState* state = new PictureState{nullptr, image};
  // Stored before the pane is made, so that DestroyWindow on the failure path below also frees the
  // state.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  // Text "1": the pictures shown are the host's own, never handed over.
  state->pane = CreateWindowExA(0, "PicClass", "1", WS_CHILD | WS_VISIBLE, 0, 0, client.cx,
                                client.cy, window,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPaneId)),
                                GetModuleHandleA(nullptr), nullptr);
  if (state->pane == nullptr) {
    DestroyWindow(window);
    return nullptr;
  }
  PaneShow(state);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return window;
}

void ShowInPictureWindow(HWND window, BufferHandle image) {
  PictureState* state = StateOf(window);
  if (state == nullptr) return;
  // A zero image leaves the pane showing what it had, as PaneShow then sends nothing.
  state->image = image;
  PaneShow(state);
  UpdateWindow(state->pane);
}

void ClosePictureWindow(HWND window) {
  if (window != nullptr) DestroyWindow(window);
}
