// The settings dialog, opened by z32zPiAction for dialog actions.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "host_records.h"

// The dialog's creation record, built by z32zPiAction from its arguments; it
// lives on the action's stack while the dialog runs.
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

// Runs the modal dialog (template 200 of module, owned by args->ownerWindow)
// and returns what DialogBoxParamA returned: 1 when it ended with OK, 0 when
// cancelled or failed, -1 when it could not be created.
INT_PTR OpenSettingsDialog(HINSTANCE module, const ActionArgs* args);
