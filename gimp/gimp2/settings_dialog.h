// The filter's dialog in GIMP 2.10: the three settings as GIMP's scales with
// entries, over a preview of the drawable that the command draws again after
// each change.
#pragma once

#include <stdint.h>

#include <string>

#include "host_records.h"

// Shows the dialog for drawable from *settings; 1 with the chosen settings
// in *settings on OK, 0 on Cancel. command is the charcoal command to draw with.
int RunSettingsDialog(int32_t drawable, const std::string& command, CharcoalParams* settings);
