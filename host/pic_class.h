// The host's preview control, window class "PicClass": the dialog hands it
// images and reads back what it holds.
#pragma once

#include "host_records.h"

// WM_USER+1, wParam = address of a PreviewImageRecord, lParam 0: the
// control takes the image for display.
enum { kPreviewImageMessage = 0x0400 + 1 };

struct PreviewImageRecord {
  BufferHandle image;
  int32_t zero;
  int32_t displayWord;  // 0, or the picker's second output after a pick
};
static_assert(sizeof(PreviewImageRecord) == 12, "PreviewImageRecord size");
static_assert(offsetof(PreviewImageRecord, displayWord) == 8, "displayWord");

// Window word 0 of the control addresses its PreviewControlData: ten words,
// up to date when WM_USER+1 has returned. Word 1 is the image it shows;
// words 0 and 6 to 9 are the control's own, passed on to the picker.
enum { kPreviewDataWords = 10, kPreviewDataImage = 1 };
