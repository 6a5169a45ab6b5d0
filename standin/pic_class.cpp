// The host's preview control, window class "PicClass", built into z32base.
// Given an image (WM_USER+1), it keeps its own display copy, reduced by area
// averaging to fit the client area with the aspect ratio kept (never
// enlarged), and paints that copy scaled to fit, centred on the button face.
// Its buffer work is the host's own: it never enters the module's call log.
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "preview_control.h"
#include "standin_controls.h"
#include "z32base_internal.h"

namespace {

const char kPicClassName[] = "PicClass";
// Words of PreviewControlData. Words 0 and 6 to 9 reach the thumbnail
// picker through the dialog; the others are for the dialog and the tests.
enum {
  kWordTag = 0,                               // kPicClassTag, so the picker can tell the record
  kWordDisplayCopy = kPreviewDataShownImage,  // the display copy's handle; 0 until an image came
  kWordCopyWidth = 2,                         // the display copy's size
  kWordCopyHeight = 3,
  kWordSourcePane = 4,   // 1 when the window text is "1": images stay the host's
  kWordImagesTaken = 5,  // how many images the control has taken
  kWordImage = 6,        // the image last given, its size and its display word
  kWordImageWidth = 7,
  kWordImageHeight = 8,
  kWordDisplayWord = 9,
};
const int32_t kPicClassTag = 0x50494331;  // "PIC1"
// Window words: the data's address, then the control's state.
enum { kDataWindowWord = 0, kStateWindowWord = 4, kWindowExtraBytes = 8 };

struct PicControl {
  PreviewControlData data;
  // The display copy as a top-down 24-bit DIB: B, G, R, rows padded to 4 bytes.
  std::vector<uint8_t> dibBits;
};

// Images given to result panes; the host frees them after the dialog.
std::vector<BufferHandle> gHandedOver;

PicControl* ControlOf(HWND window) {
  return reinterpret_cast<PicControl*>(GetWindowLongPtrA(window, kStateWindowWord));
}

bool IsSourcePane(HWND window) {
  char text[4] = {};
  GetWindowTextA(window, text, sizeof text);
  return strcmp(text, "1") == 0;
}

// The largest size of the image's aspect within the box (truncated), each
// side at least 1.
void FitSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t* fitWidth,
             int32_t* fitHeight) {
  boxWidth = std::max(boxWidth, 1);
  boxHeight = std::max(boxHeight, 1);
  if (static_cast<int64_t>(width) * boxHeight >= static_cast<int64_t>(height) * boxWidth) {
    *fitWidth = boxWidth;
    *fitHeight = static_cast<int32_t>(static_cast<int64_t>(height) * boxWidth / width);
  } else {
    *fitHeight = boxHeight;
    *fitWidth = static_cast<int32_t>(static_cast<int64_t>(width) * boxHeight / height);
  }
  *fitWidth = std::max(*fitWidth, 1);
  *fitHeight = std::max(*fitHeight, 1);
}

// A copy of image reduced to width x height (no larger than the image):
// each pixel is the mean of the source block [x w / dw, (x + 1) w / dw) by
// the same in rows, rounded. 0 when the copy cannot be made.
BufferHandle ReduceImage(BufferHandle image, int32_t imageWidth, int32_t imageHeight, int32_t width,
                         int32_t height) {
  BufferHandle copy = BaseImageCreate(width, height);
  if (copy == 0) return 0;
  std::vector<int32_t> columnOf(imageWidth);
  std::vector<int32_t> columnCount(width, 0);
  for (int32_t outX = 0, x = 0; outX < width; outX++) {
    int32_t end = static_cast<int32_t>(static_cast<int64_t>(outX + 1) * imageWidth / width);
    for (; x < end; x++) columnOf[x] = outX;
    columnCount[outX] = end - static_cast<int32_t>(static_cast<int64_t>(outX) * imageWidth / width);
  }
  std::vector<uint8_t> row(static_cast<size_t>(imageWidth) * 3);
  std::vector<uint8_t> out(static_cast<size_t>(width) * 3);
  std::vector<uint32_t> sums(static_cast<size_t>(width) * 3);
  int32_t y = 0;
  for (int32_t outY = 0; outY < height; outY++) {
    int32_t end = static_cast<int32_t>(static_cast<int64_t>(outY + 1) * imageHeight / height);
    int32_t rows = end - y;
    std::fill(sums.begin(), sums.end(), 0u);
    for (; y < end; y++) {
      z32tReadRow(image, y, row.data());
      for (int32_t x = 0; x < imageWidth; x++) {
        uint32_t* sum = &sums[static_cast<size_t>(columnOf[x]) * 3];
        sum[0] += row[x * 3];
        sum[1] += row[x * 3 + 1];
        sum[2] += row[x * 3 + 2];
      }
    }
    for (int32_t x = 0; x < width; x++) {
      uint32_t count = static_cast<uint32_t>(columnCount[x]) * rows;
      for (int c = 0; c < 3; c++) out[x * 3 + c] = (sums[x * 3 + c] + count / 2) / count;
    }
    z32tWriteRow(copy, outY, out.data());
  }
  return copy;
}

void MakeDibBits(PicControl* control, BufferHandle copy, int32_t width, int32_t height) {
  size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  control->dibBits.assign(stride * height, 0);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < height; y++) {
    z32tReadRow(copy, y, row.data());
    uint8_t* bits = &control->dibBits[stride * y];
    for (int32_t x = 0; x < width; x++) {
      bits[x * 3] = row[x * 3 + 2];
      bits[x * 3 + 1] = row[x * 3 + 1];
      bits[x * 3 + 2] = row[x * 3];
    }
  }
}

LRESULT PicControlSetImage(HWND window, PicControl* control, const PreviewImageRecord* record) {
  int32_t controlId = GetDlgCtrlID(window);
  char text[160];
  if (record == nullptr) {
    snprintf(text, sizeof text, "PicClass %d: WM_USER+1 without a PreviewImageRecord", controlId);
    BaseViolationAdd(text);
    BasePreviewImageAdd(controlId, 0, 0, 0);
    return 0;
  }
  int32_t width = 0, height = 0;
  if (!BaseImageSize(record->image, &width, &height)) {
    snprintf(text, sizeof text, "PicClass %d: WM_USER+1(0x%08X): the handle names no live buffer",
             controlId, record->image);
    BaseViolationAdd(text);
    BasePreviewImageAdd(controlId, record->image, record->displayWord, 0);
    return 0;
  }
  RECT client = {};
  GetClientRect(window, &client);
  int32_t copyWidth = 0, copyHeight = 0;
  FitSize(width, height, client.right, client.bottom, &copyWidth, &copyHeight);
  copyWidth = std::min(copyWidth, width);
  copyHeight = std::min(copyHeight, height);
  // The new copy first: the image given may be the old copy itself.
  BufferHandle copy = ReduceImage(record->image, width, height, copyWidth, copyHeight);
  int32_t* words = control->data.words;
  BaseImageFree(static_cast<BufferHandle>(words[kWordDisplayCopy]));
  bool sourcePane = IsSourcePane(window);
  if (!sourcePane &&
      std::find(gHandedOver.begin(), gHandedOver.end(), record->image) == gHandedOver.end()) {
    gHandedOver.push_back(record->image);
  }
  words[kWordDisplayCopy] = static_cast<int32_t>(copy);
  words[kWordCopyWidth] = copy != 0 ? copyWidth : 0;
  words[kWordCopyHeight] = copy != 0 ? copyHeight : 0;
  words[kWordSourcePane] = sourcePane;
  words[kWordImagesTaken]++;
  words[kWordImage] = static_cast<int32_t>(record->image);
  words[kWordImageWidth] = width;
  words[kWordImageHeight] = height;
  words[kWordDisplayWord] = record->displayWord;
  if (copy != 0) {
    MakeDibBits(control, copy, copyWidth, copyHeight);
  } else {
    control->dibBits.clear();
  }
  BasePreviewImageAdd(controlId, record->image, record->displayWord, copy);
  return copy != 0;
}

// Paints the client area into dc: WM_PAINT, and WM_PRINTCLIENT for a copy.
void PicControlDraw(HWND window, const PicControl* control, HDC dc) {
  RECT client = {};
  GetClientRect(window, &client);
  const int32_t* words = control->data.words;
  int32_t width = words[kWordCopyWidth], height = words[kWordCopyHeight];
  if (!control->dibBits.empty() && width > 0 && height > 0) {
    // Scaled to fit either way: a small picture fills the pane.
    int32_t shownWidth = 0, shownHeight = 0;
    FitSize(width, height, client.right, client.bottom, &shownWidth, &shownHeight);
    int32_t left = (client.right - shownWidth) / 2, top = (client.bottom - shownHeight) / 2;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, left, top, shownWidth, shownHeight, 0, 0, width, height,
                  control->dibBits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    ExcludeClipRect(dc, left, top, left + shownWidth, top + shownHeight);
  }
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  SelectClipRgn(dc, nullptr);
}

LRESULT CALLBACK PicClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PicControl* control = ControlOf(window);
  switch (message) {
    case WM_NCCREATE:
      control = new (std::nothrow) PicControl();
      if (control == nullptr) return FALSE;
      control->data.words[kWordTag] = kPicClassTag;
      SetWindowLongPtrA(window, kDataWindowWord, reinterpret_cast<LONG_PTR>(&control->data));
      SetWindowLongPtrA(window, kStateWindowWord, reinterpret_cast<LONG_PTR>(control));
      break;
    case WM_NCDESTROY:
      if (control != nullptr) {
        BaseImageFree(static_cast<BufferHandle>(control->data.words[kWordDisplayCopy]));
        SetWindowLongPtrA(window, kDataWindowWord, 0);
        SetWindowLongPtrA(window, kStateWindowWord, 0);
        delete control;
      }
      break;
    case kPreviewSetImage:
      if (control == nullptr) return 0;
      return PicControlSetImage(window, control,
                                reinterpret_cast<const PreviewImageRecord*>(wParam));
    case WM_PAINT:
      if (control != nullptr) {
        PAINTSTRUCT paint;
        PicControlDraw(window, control, BeginPaint(window, &paint));
        EndPaint(window, &paint);
        return 0;
      }
      break;
    case WM_PRINTCLIENT:
      if (control != nullptr) {
        PicControlDraw(window, control, reinterpret_cast<HDC>(wParam));
        return 0;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

extern "C" {

int32_t HOSTCALL z32tPrepareDialogHost(void) {
  static bool prepared = false;
  if (prepared) return 1;
  // The common controls are loaded only for a dialog: their library draws
  // on the desktop as it loads, and under Wine that starts the desktop's
  // process for a host that never shows a window.
  HMODULE commonControls = LoadLibraryA("comctl32.dll");
  using InitControls = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  InitControls initControls = commonControls == nullptr
                                  ? nullptr
                                  : reinterpret_cast<InitControls>(reinterpret_cast<void*>(
                                        GetProcAddress(commonControls, "InitCommonControlsEx")));
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
  if (initControls == nullptr || !initControls(&controls)) return 0;
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&PicClassProc), &module);
  WNDCLASSA windowClass = {};
  // Global, so that a dialog template in another module finds it.
  windowClass.style = CS_GLOBALCLASS;
  windowClass.lpfnWndProc = PicClassProc;
  windowClass.cbWndExtra = kWindowExtraBytes;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kPicClassName;
  if (RegisterClassA(&windowClass) == 0) return 0;
  prepared = true;
  return 1;
}

int32_t HOSTCALL z32tReleasePreviewBuffers(void) {
  int32_t freed = 0;
  for (BufferHandle image : gHandedOver) freed += BaseImageFree(image);
  gHandedOver.clear();
  return freed;
}

}  // extern "C"
