// Which charcoal command the plug-in runs, and with what: the installed
// command of the plug-in's own prefix, so that GIMP draws with the very host
// side, Wine prefix and settings table that the command has.
#pragma once

#include <string>
#include <vector>

#include "host_records.h"

// $CHARCOAL_COMMAND if set; else bin/charcoal of the prefix the plug-in
// program at pluginPath is installed under (PREFIX/lib/gimp/API/plug-ins/
// charcoal/charcoal), if there is one; else charcoal on PATH. "" when none
// is found. *searched says where it looked ("at /usr/bin/charcoal or on PATH").
std::string FindCharcoalCommand(const std::string& pluginPath, std::string* searched);

// The command line that draws a PPM on standard input to one on standard
// output with these settings, the bar on standard error.
std::vector<std::string> DrawingCommandLine(const std::string& command,
                                            const CharcoalParams& settings);

// The one sentence that says why the command cannot draw before it is run
// (no command, no Wine), or "" when nothing is known to be missing.
std::string MissingForDrawing(const std::string& command, const std::string& searched);
