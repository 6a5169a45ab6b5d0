// Module-level state shared by the entry points and the settings dialog.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "../host/host_records.h"

// Set once at process attach; every string and dialog load goes through it.
extern HINSTANCE moduleInstance;
// 1 while a dialog opened with kActionAdd runs; set before every dialog action.
extern int32_t addMode;

// The dialog's creation record, built by z32zPiAction from its arguments.
struct ActionArgs {
  HWND ownerWindow;
  BufferHandle source;
  int32_t passThrough;
  BufferHandle* destination;
  int32_t pixelFormat;
  int32_t requestTag;
  uint32_t flags;
  CharcoalParams* params;
  HostCallbackRecord* callbackRecord;
};
HOST_LAYOUT_CHECK(sizeof(ActionArgs) == 36);
HOST_LAYOUT_CHECK(offsetof(ActionArgs, destination) == 12);
HOST_LAYOUT_CHECK(offsetof(ActionArgs, flags) == 24);
HOST_LAYOUT_CHECK(offsetof(ActionArgs, callbackRecord) == 32);
