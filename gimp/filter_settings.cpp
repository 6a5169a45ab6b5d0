#include "filter_settings.h"

#include <stdio.h>

#include "host_option_table.h"

const FilterSetting kFilterSettings[kFilterSettingCount] = {
    {kOptionBalance, &kBalanceRange, &CharcoalParams::balance, "_Balance:", 1},
    {kOptionStrokeLength, &kStrokeLengthRange, &CharcoalParams::strokeLength, "_Stroke length:", 1},
    {kOptionLevel, &kLevelRange, &CharcoalParams::level, "_Level:", 10},
};

namespace {

const OptionSpec& SpecOf(const FilterSetting& setting) {
  for (const OptionSpec& option : kHostOptionTable) {
    if (option.id == setting.optionId) return option;
  }
  return kHostOptionTable[0];  // never: every setting is in the table
}

}  // namespace

const char* OptionOf(const FilterSetting& setting) { return SpecOf(setting).name; }

const char* ParameterOf(const FilterSetting& setting) { return OptionOf(setting) + 2; }

std::string HelpOf(const FilterSetting& setting) {
  char text[160];
  snprintf(text, sizeof text, SpecOf(setting).help, setting.range->minimum, setting.range->maximum);
  return std::string(text) + ", default " + std::to_string(setting.range->byDefault);
}

std::string CheckSettings(const CharcoalParams& settings) {
  for (const FilterSetting& setting : kFilterSettings) {
    const int32_t value = settings.*setting.field;
    if (value != ClampSetting(value, *setting.range)) {
      char text[160];
      snprintf(text, sizeof text, "The %s must be between %d and %d (%d given).",
               ParameterOf(setting), setting.range->minimum, setting.range->maximum, value);
      return text;
    }
  }
  return std::string();
}

CharcoalParams ClampSettings(const CharcoalParams& settings) {
  CharcoalParams clamped = settings;
  for (const FilterSetting& setting : kFilterSettings) {
    clamped.*setting.field = ClampSetting(settings.*setting.field, *setting.range);
  }
  return clamped;
}
