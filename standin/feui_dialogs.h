// The picker and the add dialog as a person sees them (the host program):
// small modal dialogs built in memory. The add dialog shows its image in a
// PicClass control, so z32tPrepareDialogHost must have run.
#pragma once

#include <windows.h>

#include "host_records.h"

#include <stdint.h>

// The picker's record as the stand-in reads it, word by word: words 4 to 8
// pass the source preview's words 0 and 6 to 9 through (its image, size and
// display word), words 10 and 11 point at the two output words.
enum PickRecordWord {
  kPickFrameCount = 0,
  kPickFrameList = 1,
  kPickClipList = 2,
  kPickFirstPick = 3,
  kPickImage = 5,
  kPickImageWidth = 6,
  kPickImageHeight = 7,
  kPickZero = 9,
  kPickChosenOut = 10,
  kPickDisplayOut = 11,
  kPickWords = 12,
};

// The address a 32-bit record word holds.
template <typename T>
T* WordAddress(int32_t word) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(static_cast<uint32_t>(word)));
}

// The picker lists the picture the source preview holds (pass-through words
// of the record) and, with several frames, every frame of the frame list.
// kPickChosen and the choice (its image, and as display word its place in
// the list: 0 the picture, N frame N) when the user picked; 0 when cancelled.
int32_t FeuiShowPicker(const int32_t* words12, HWND owner, BufferHandle* chosen,
                       int32_t* displayWord);
// 1 for "Add", 2 for "Don't add", 0 for Cancel (or a dialog that could not open).
int32_t FeuiShowAddDialog(BufferHandle preview, const char* styleName, HWND owner);
