// The settings dialog, opened by z32zPiAction for dialog actions.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "action_request.h"
#include "host_records.h"

// The dialog's creation record. Its address crosses into user32 with
// DialogBoxParamA and comes back with WM_INITDIALOG, which any hook of the
// host's sees too: laid out as the host expects. OpenSettingsDialog builds it
// from the action's request, which is what the dialog itself reads.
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

// Runs the modal dialog (template 200 of module, owned by the request's
// owner window) over the request, which lives while the dialog runs, and
// returns what DialogBoxParamA returned: 1 when it ended with OK, 0 when
// cancelled or failed, -1 when it could not be created.
INT_PTR OpenSettingsDialog(HINSTANCE module, ActionRequest* request);
