// One action of the host, as z32zPiAction received it: filled there once and
// passed by address to every layer below, the settings dialog, the frame
// run and each effect run. Only the engine is handed a record of its own,
// EffectRequest, per picture.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "host_records.h"

struct ActionRequest {
  // The action's picture and the host's destination variable for it.
  FrameEntry picture;
  // The host's answer to kQueryFrameCount, as given (1 without a callback);
  // above 1, frames is the list the host filled, otherwise null and the
  // action covers the picture alone.
  int32_t frameCount;
  FrameEntry* frames;
  // What every run uses, never null: the caller's settings or the defaults,
  // and in the dialog the values it shows.
  const CharcoalParams* settings;
  // The caller's own record, null when none was passed; the dialog writes
  // the values chosen back into it.
  CharcoalParams* params;
  int32_t pixelFormat;
  int32_t requestTag;                  // the host's word, passed on unread
  uint32_t flags;                      // ActionFlag
  HostCallbackRecord* callbackRecord;  // null: no notices, no Esc
  HWND ownerWindow;
};
