// The host's front-end dialogs: the thumbnail picker and the add-to-gallery dialog.
#pragma once

#include "host_records.h"

// The thumbnail picker's record.
struct PickDialogRecord {
  int32_t frameCount;
  FrameEntry* frameList;  // only with more than one frame, else null
  int32_t clipList;       // likewise, else 0
  int32_t firstPick;      // 1 the first time the picker opens in a dialog
  int32_t sourceData[5];  // words 0, 6, 7, 8 and 9 of the source pane's data
  int32_t zero;
  BufferHandle* chosenImage;  // filled when the user picked something
  int32_t* displayWord;       // likewise
};
HOST_LAYOUT_CHECK(sizeof(PickDialogRecord) == 48);
HOST_LAYOUT_CHECK(offsetof(PickDialogRecord, firstPick) == 12);
HOST_LAYOUT_CHECK(offsetof(PickDialogRecord, sourceData) == 16);
HOST_LAYOUT_CHECK(offsetof(PickDialogRecord, chosenImage) == 40);
HOST_LAYOUT_CHECK(offsetof(PickDialogRecord, displayWord) == 44);

// The words of the source pane's PreviewControlData that sourceData carries,
// in order.
constexpr int kPickSourceDataWords[5] = {0, 6, 7, 8, 9};

// What z32ShowPickDlg returns when the user picked and both output words are
// filled; any other value means nothing was picked.
enum { kPickChosen = 1 };

// The add-to-gallery dialog's record.
struct AddDialogRecord {
  BufferHandle image;  // what the result pane shows
  const char* styleName;
  CharcoalParams* params;
  int32_t paramsSize;  // 12
  char title[20];      // the item name
  int32_t zero;
  HostCallbackRecord* callbackRecord;
};
HOST_LAYOUT_CHECK(sizeof(AddDialogRecord) == 44);
HOST_LAYOUT_CHECK(offsetof(AddDialogRecord, params) == 8);
HOST_LAYOUT_CHECK(offsetof(AddDialogRecord, title) == 16);
HOST_LAYOUT_CHECK(offsetof(AddDialogRecord, callbackRecord) == 40);

#ifdef __cplusplus
extern "C" {
#endif

// kPickChosen when the user picked an image.
int32_t HOSTCALL z32ShowPickDlg(PickDialogRecord* record, void* owner);
// commit: 1 from OK in add mode, 0 from Add.
int32_t HOSTCALL z32ShowAddDlg(AddDialogRecord* record, void* owner, int32_t commit);

#ifdef __cplusplus
}
#endif
