// The three settings as the GIMP plug-ins show them: the procedure's
// parameters, the dialog's scales and the command's options, each read from
// the settings table (ranges, defaults) and the command's option table
// (names, help), so that nothing here says a range again.
#pragma once

#include <stdint.h>

#include <string>

#include "charcoal_settings.h"

struct FilterSetting {
  int optionId;  // its entry in kHostOptionTable
  const SettingRange* range;
  int32_t CharcoalParams::*field;
  const char* label;  // the dialog's, with its mnemonic
  int32_t pageStep;   // of the dialog's scale
};

inline constexpr int kFilterSettingCount = 3;
extern const FilterSetting kFilterSettings[kFilterSettingCount];

// The command's option ("--stroke-length").
const char* OptionOf(const FilterSetting& setting);
// The procedure's parameter ("stroke-length").
const char* ParameterOf(const FilterSetting& setting);
// What it does, its range and default ("length of the diagonal strokes,
// 1..10, default 5").
std::string HelpOf(const FilterSetting& setting);

// "" when every setting is in its range, else the sentence that says which
// is not.
std::string CheckSettings(const CharcoalParams& settings);
// Each setting brought into its range (values stored by an older version).
CharcoalParams ClampSettings(const CharcoalParams& settings);
