// The host's preview control, window class "PicClass": what a dialog sends
// it and what it keeps for the dialog to read.
#pragma once

#include "host_records.h"

// WM_USER + 1: wParam = address of a PreviewImageRecord, lParam = 0. The
// control takes the image for display and has updated its PreviewControlData
// by the time the message returns.
enum { kPreviewSetImage = 0x0400 + 1 };

struct PreviewImageRecord {
  BufferHandle image;
  int32_t zero;
  int32_t displayWord;  // 0, or the picker's second output after a pick
};
static_assert(sizeof(PreviewImageRecord) == 12, "PreviewImageRecord size");
static_assert(offsetof(PreviewImageRecord, image) == 0, "image");
static_assert(offsetof(PreviewImageRecord, displayWord) == 8, "displayWord");

// Ten words at the address in window word 0 (GetWindowLongA(control, 0)).
// Word 1 is the image the control shows; words 0 and 6 to 9 are passed
// through to the thumbnail picker; the rest are the control's own.
enum { kPreviewDataWords = 10, kPreviewDataShownImage = 1 };
struct PreviewControlData {
  int32_t words[kPreviewDataWords];
};
static_assert(sizeof(PreviewControlData) == 40, "PreviewControlData size");
