// The settings as records, made from their table (settings_table.h): what
// the plug-in, the host program, the charcoal command and the GIMP plug-in
// show, check and clamp, none of it written again.
#pragma once

#include "host_records.h"
#include "settings_table.h"

struct SettingRange {
  int32_t minimum;
  int32_t maximum;
  int32_t byDefault;
};

// One row of the table.
struct Setting {
  const char* option;  // "--stroke-length"
  const char* label;   // the dialog's, with its mnemonic: "&Stroke length"
  const char* help;    // what it does: "length of the diagonal strokes"
  SettingRange range;
  int32_t step;  // the dialog's page and ticks, GIMP's page step, the completion's spacing
  int32_t CharcoalParams::*field;
};

#define CHARCOAL_SETTING_ID(Name, ...) kSetting##Name,
enum SettingId { CHARCOAL_SETTINGS(CHARCOAL_SETTING_ID) kSettingCount };
#undef CHARCOAL_SETTING_ID

#define CHARCOAL_SETTING_RANGE(Name, field, option, label, help, minimum, maximum, byDefault, \
                               step)                                                          \
  inline constexpr SettingRange k##Name##Range = {minimum, maximum, byDefault};
CHARCOAL_SETTINGS(CHARCOAL_SETTING_RANGE)
#undef CHARCOAL_SETTING_RANGE

#define CHARCOAL_SETTING_ROW(Name, field, option, label, help, minimum, maximum, byDefault, step) \
  {option, label, help, k##Name##Range, step, &CharcoalParams::field},
inline constexpr Setting kSettings[kSettingCount] = {CHARCOAL_SETTINGS(CHARCOAL_SETTING_ROW)};
#undef CHARCOAL_SETTING_ROW

#define CHARCOAL_SETTING_DEFAULT(Name, ...) k##Name##Range.byDefault,
inline constexpr CharcoalParams kDefaultParams = {CHARCOAL_SETTINGS(CHARCOAL_SETTING_DEFAULT)};
#undef CHARCOAL_SETTING_DEFAULT

inline int32_t ClampSetting(int32_t value, const SettingRange& range) {
  return value < range.minimum ? range.minimum : value > range.maximum ? range.maximum : value;
}
