// The host's picture window: a top-level window showing one image scaled to
// fit, as the editor shows the picture a dialog works on. It draws through a
// PicClass control (z32tPrepareDialogHost must have run), whose display copy
// it drops when closed.
#pragma once

#include <windows.h>

#include "../host/host_records.h"

// Opens and shows the window with image, sized to fit the image within most
// of the work area; null on failure.
HWND OpenPictureWindow(const char* title, BufferHandle image);
// Shows another image (the processed picture, the untouched one).
void ShowInPictureWindow(HWND window, BufferHandle image);
void ClosePictureWindow(HWND window);
