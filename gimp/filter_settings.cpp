/*
 * Makes names, labels, help texts and range checks from the entries of the settings table.
 * CheckSettings and ClampSettings both rest on ClampSetting, so a value passes the check exactly
 * when clamping leaves it as it is.
 */
#include "filter_settings.h"

#include <stdio.h>

// Points into the option's own text, past its two dashes: "--stroke-length" gives "stroke-length".
const char* ParameterOf(const Setting& setting) { return setting.option + 2; }

std::string LabelOf(const Setting& setting) {
  std::string label = setting.label;
  for (char& c : label) {
    if (c == '&') c = '_';
  }
  return label + ":";
}

std::string HelpOf(const Setting& setting) {
  char text[160];
  // A longer text is cut at 159 characters.
  snprintf(text, sizeof text, "%s, %d..%d, default %d", setting.help, setting.range.minimum,
           setting.range.maximum, setting.range.byDefault);
  return text;
}

std::string CheckSettings(const CharcoalParams& settings) {
  for (const Setting& setting : kSettings) {
    // The table holds a pointer to member, which picks this setting's value out of the struct.
    const int32_t value = settings.*setting.field;
    if (value != ClampSetting(value, setting.range)) {
      char text[160];
      snprintf(text, sizeof text, "The %s must be between %d and %d (%d given).",
               ParameterOf(setting), setting.range.minimum, setting.range.maximum, value);
      return text;
    }
  }
  return std::string();
}

CharcoalParams ClampSettings(const CharcoalParams& settings) {
  CharcoalParams clamped = settings;
  for (const Setting& setting : kSettings) {
    clamped.*setting.field = ClampSetting(settings.*setting.field, setting.range);
  }
  return clamped;
}
