// Everything the settings dialog remembers, in one record. The dialog is
// modal and at most one is open in the process, so the record is
// module-level; settings_dialog.cpp defines it.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "action_request.h"
#include "charcoal_settings.h"
#include "dialog_layout.h"
#include "host_records.h"
#include "preview_control.h"

enum { kTitleChars = 32 };

// previewedParams when the destination holds no finished Preview.
constexpr CharcoalParams kNothingPreviewed = {-1, -1, -1};

struct DialogState {
  // The values every run is given; pendingParams: what each setting group
  // last settled on; renderedParams: what the result pane was last asked to
  // show. The timer renders when the last two differ.
  CharcoalParams workingParams;
  CharcoalParams pendingParams;
  CharcoalParams renderedParams;
  // What the last successful Preview wrote into the destination; -1s when
  // nothing valid is there, as when the module is loaded. Lives from one
  // dialog to the next.
  CharcoalParams previewedParams = kNothingPreviewed;
  // 1 while a trackbar thumb moves; only trackbar notifications change it,
  // and it lives as long as the module.
  int32_t sliderTracking;

  // The module whose strings, template and folder the dialog uses.
  HINSTANCE moduleInstance;
  // The action z32zPiAction filled, on its stack while the dialog runs: the
  // picture, its destination and the frames the host listed at start. Its
  // runs take workingParams.
  ActionRequest* request;

  // Windows looked up once at start, by setting group in table order.
  HWND trackbars[kSettingCount];
  HWND edits[kSettingCount];
  HWND upDowns[kSettingCount];
  HWND sourcePreview;
  HWND resultPreview;

  char dialogTitle[kTitleChars];
  PixelPair fullWindowSize;
  PixelPair savedWindowPos;  // where the full dialog stood when compact mode began
  int32_t clipList;
  BufferHandle resultPreviewBuffer;
  int32_t undoArmed;  // button 217 reads "&Undo" when 1, "&Redo" when 0
  int32_t firstPick;
};

extern DialogState dialogState;

// Add mode: the action carried kActionAdd, so Add stays grey and OK offers
// the host's gallery.
inline bool AddMode() { return (dialogState.request->flags & kActionAdd) != 0; }

// The host's notice for a dialog event; skipped without a callback.
void NotifyHost(int32_t code);
// The ten words of a PicClass control's PreviewControlData.
void ReadPreviewData(HWND preview, int32_t words[kPreviewDataWords]);
// The image a preview control shows (word 1 of its data).
BufferHandle ShownImage(HWND preview);
// Hands an image to a preview control (WM_USER+1).
void ShowInPreview(HWND preview, BufferHandle image, int32_t displayWord);
// Sets or clears the default-button look of a push button.
void SetDefaultButtonStyle(HWND button, bool isDefault);
// Enables (or disables) and shows (or hides) a control.
void ShowControl(HWND control, bool enabled, bool shown);
