// The error reports the module makes through c32SetDLLErrInfo, each with the
// code, the layer the host knows it by and its two detail numbers, written
// once: the module sends them (SendErrorReport, effect_request.h), and its
// tests compare what the host saw with them.
#pragma once

#include <stdint.h>

#include "host_records.h"

struct ErrorReport {
  int32_t code;
  int32_t origin;
  int32_t detail1;
  int32_t detail2;
};

// A call the entry points refuse: no action, or info asked of another
// item; an action asked of another item.
inline constexpr ErrorReport kNoActionOrForeignInfo = {kErrBadCall, kOriginEntryPoints, 100, 100};
inline constexpr ErrorReport kForeignAction = {kErrBadCall, kOriginEntryPoints, 200, 100};
// A destination that cannot be had: for the whole action (the entry points),
// or for one run of the effect (the driver).
inline constexpr ErrorReport kEntryDestinationMemory = {kErrOutOfMemory, kOriginEntryPoints, 100,
                                                        115};
inline constexpr ErrorReport kDriverDestinationMemory = {kErrOutOfMemory, kOriginDriver, 100, 115};
// The frame list that cannot be had: the host knows it as the action's own,
// whichever layer asks.
inline constexpr ErrorReport kFrameListMemory = {kErrOutOfMemory, kOriginEntryPoints, 300, 115};
// The settings dialog's Cancel.
inline constexpr ErrorReport kDialogCancelled = {kErrCancelled, kOriginDialog, 0, 0};

// A failed run of the effect with result code: reported by the engine
// (ApplyCharcoal's and ApplyEffect's both) and by the driver.
constexpr ErrorReport EngineFailureReport(int32_t code) { return {code, kOriginEngine, 9, 1}; }
constexpr ErrorReport DriverFailureReport(int32_t code) { return {code, kOriginDriver, 300, 100}; }
