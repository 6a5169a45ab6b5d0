// The three settings: range and default of each, written once. Everything
// that shows, checks or clamps a setting reads them from here.
#pragma once

#include "host_records.h"

struct SettingRange {
  int32_t minimum;
  int32_t maximum;
  int32_t byDefault;
};

inline constexpr SettingRange kBalanceRange = {0, 10, 5};
inline constexpr SettingRange kStrokeLengthRange = {1, 10, 5};
inline constexpr SettingRange kLevelRange = {0, 100, 50};

inline constexpr CharcoalParams kDefaultParams = {
    kBalanceRange.byDefault, kStrokeLengthRange.byDefault, kLevelRange.byDefault};

inline int32_t ClampSetting(int32_t value, const SettingRange& range) {
  return value < range.minimum ? range.minimum : value > range.maximum ? range.maximum : value;
}
