// The settings as the GIMP plug-ins show them: the procedure's parameters,
// the dialog's scales and the command's options, each made from the
// settings table (charcoal_settings.h), so that nothing here says a range,
// a name or a help text again.
#pragma once

#include <stdint.h>

#include <string>

#include "charcoal_settings.h"

// The procedure's parameter ("stroke-length"): the option without its dashes.
const char* ParameterOf(const Setting& setting);
// The dialog's label, with GIMP's mnemonic ("_Stroke length:").
std::string LabelOf(const Setting& setting);
// What it does, its range and default ("length of the diagonal strokes,
// 1..10, default 5").
std::string HelpOf(const Setting& setting);

// "" when every setting is in its range, else the sentence that says which
// is not.
std::string CheckSettings(const CharcoalParams& settings);
// Each setting brought into its range (values stored by an older version).
CharcoalParams ClampSettings(const CharcoalParams& settings);
