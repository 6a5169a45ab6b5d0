// The picker and the add dialog as a person sees them (the host program):
// small modal dialogs built in memory. The add dialog shows its image in a
// PicClass control, so z32tPrepareDialogHost must have run.
#pragma once

#include <windows.h>

#include "../host/host_records.h"

// The picker lists the picture the source preview holds (pass-through words
// of the record) and, with several frames, every frame of the frame list.
// 1 and the choice (its image, and as display word its place in the list:
// 0 the picture, N frame N) when the user picked; 0 when cancelled.
int32_t FeuiShowPicker(const int32_t* words12, HWND owner, BufferHandle* chosen,
                       int32_t* displayWord);
// 1 for "Add", 2 for "Don't add", 0 for Cancel (or a dialog that could not open).
int32_t FeuiShowAddDialog(BufferHandle preview, const char* styleName, HWND owner);
