// The filter on a GIMP 2.10 drawable: the command draws the selection's
// bounds (the whole drawable without a selection), its rows go into the
// drawable's shadow buffer as they come, and GIMP merges that through the
// selection's mask as one undo step. Nothing changes unless it all came.
#pragma once

#include <gegl.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "command_run.h"

// The rectangle the filter draws, in the drawable's coordinates; 0 when the
// selection does not meet the drawable.
int DrawnArea(int32_t drawable, GeglRectangle* area);

// Draws it with commandLine (DrawingCommandLine's), the command's progress
// in GIMP's status bar; unless drawn, the drawable is as it was.
RunResult DrawLayer(int32_t drawable, const std::vector<std::string>& commandLine);
