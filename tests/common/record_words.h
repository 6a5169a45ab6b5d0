// The stand-in's tests hand the picker and the add dialog their records as
// words, so that a malformed record is written as easily as a sound one.
#pragma once

#include <stdint.h>

#include "z32feui.h"

inline PickDialogRecord* PickRecordWords(int32_t* words) {
  return reinterpret_cast<PickDialogRecord*>(words);
}
inline AddDialogRecord* AddRecordWords(int32_t* words) {
  return reinterpret_cast<AddDialogRecord*>(words);
}
