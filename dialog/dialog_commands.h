// The dialog's commands and shared operations, one file per job:
// settings_dialog.cpp (start, refresh, OK, Cancel, Add), compact_mode.cpp
// (Preview, Continue, Undo/Redo and both layouts), thumbnail_help.cpp.
#pragma once

#include <windows.h>

#include "dialog_state.h"

// Renders the working values from the image the source pane shows into a
// fresh resultPreviewBuffer, under the wait cursor, and hands it to the
// result pane, which the caller repaints; 1 when the pane was updated, 0
// when the run failed.
int32_t RenderResultPreview(void);
// The real run of Preview and OK, under the wait cursor: the working values
// into every frame's destination, or the one picture's, with the host's
// record. 1 on success. (The dialog renders, the driver runs, the engine
// applies.)
int32_t RenderDestination(void);

void OnPreview(HWND dialog);
void OnContinue(HWND dialog);
void OnUndoRedo(HWND dialog);
void EnterCompactMode(HWND dialog, int32_t x0, int32_t y0);
void EnterFullMode(HWND dialog, PixelPair fullWindowSize, int32_t x0, int32_t y0);

// A clip list for the picker's frame thumbnails, its attributes set; made at
// start when the host lists frames, destroyed when the dialog ends.
int32_t PrepareFrameClips(void);
// 0 when validation failed or nothing was picked.
INT_PTR OnThumbnail(HWND dialog);
void OnHelp(HWND dialog);
