// What z32comm shows and moves on the screen. Real in the Windows build;
// the native build has no windows and does nothing.
#pragma once

#include <stdint.h>

#include "z32comm.h"

// z32MoveWindow's placements: centred over the picture window at start, the
// compact bar at the top edge inside it, horizontally centred; without a
// picture window the screen's work area stands in for it. The window stays
// on screen; any other placement leaves it where it is.
void CommPlaceWindow(void* window, int32_t placement, void* pictureWindow);
// A modal warning box with OK, owned by the active window.
void CommShowMessageBox(const char* text);
