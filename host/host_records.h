// Records exchanged with the host, laid out exactly as the host expects them:
// 32-bit fields, no padding.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host_call.h"

// A host image; 0 means none.
typedef uint32_t BufferHandle;

struct CharcoalParams {
  int32_t balance;
  int32_t strokeLength;
  int32_t level;
};
static_assert(sizeof(CharcoalParams) == 12, "CharcoalParams size");
static_assert(offsetof(CharcoalParams, balance) == 0, "balance");
static_assert(offsetof(CharcoalParams, strokeLength) == 4, "strokeLength");
static_assert(offsetof(CharcoalParams, level) == 8, "level");

// The action flags of z32zPiAction (its third argument).
enum ActionFlag : uint32_t {
  kActionAdd = 1,      // settings dialog in add mode
  kActionRun = 2,      // run directly, when neither 1 nor 4 is set
  kActionApply = 4,    // settings dialog, OK applies the effect
  kActionNoHelp = 16,  // the dialog hides its Help button
};

// Pixel format codes; only three bytes a pixel is processed.
enum PixelFormat : int32_t {
  kPixelFormatRgb24 = 2,
};

// callback(code, value, reserved (0), data); the result is ignored.
typedef int32_t(HOSTCALL* HostCallback)(int32_t code, int32_t value, int32_t reserved,
                                        uintptr_t data);

// Progress notices and host queries sent through HostCallbackRecord.callback.
enum HostCallbackCode : int32_t {
  kProgressBegin = 1,
  kProgressStep = 2,
  kProgressEnd = 4,
  kNotifyApplied = 8,
  kNotifyUndo = 1002,
  kNotifyRedo = 1003,
  kQueryFrameCount = 1005,
  kQueryFrameList = 1006,
};

struct HostCallbackRecord {
  int32_t pollEscape;
  HostCallback callback;
  uint32_t userData;
  int32_t progressStart;
  int32_t progressEnd;
};
HOST_LAYOUT_CHECK(sizeof(HostCallbackRecord) == 20);
HOST_LAYOUT_CHECK(offsetof(HostCallbackRecord, pollEscape) == 0);
HOST_LAYOUT_CHECK(offsetof(HostCallbackRecord, callback) == 4);
HOST_LAYOUT_CHECK(offsetof(HostCallbackRecord, userData) == 8);
HOST_LAYOUT_CHECK(offsetof(HostCallbackRecord, progressStart) == 12);
HOST_LAYOUT_CHECK(offsetof(HostCallbackRecord, progressEnd) == 16);

// One frame of a multi-frame run, filled by the host.
struct FrameEntry {
  BufferHandle source;
  int32_t passThrough;
  BufferHandle* destination;
};
HOST_LAYOUT_CHECK(sizeof(FrameEntry) == 12);
HOST_LAYOUT_CHECK(offsetof(FrameEntry, source) == 0);
HOST_LAYOUT_CHECK(offsetof(FrameEntry, passThrough) == 4);
HOST_LAYOUT_CHECK(offsetof(FrameEntry, destination) == 8);

// The item descriptor handed out by z32zPiQueryItems.
struct PluginItemInfo {
  char itemName[16];
  char menuText[64];
  char category[64];
  int32_t itemAttributes[9];
};
static_assert(sizeof(PluginItemInfo) == 180, "PluginItemInfo size");
static_assert(offsetof(PluginItemInfo, itemName) == 0, "itemName");
static_assert(offsetof(PluginItemInfo, menuText) == 16, "menuText");
static_assert(offsetof(PluginItemInfo, category) == 80, "category");
static_assert(offsetof(PluginItemInfo, itemAttributes) == 144, "itemAttributes");

// Geometry of a host image, filled by buf32GetInfo. The module reads only the
// named words; hostWord0 and hostWord8 go back to buf32Alloc unchanged.
struct BufferInfo {
  int32_t hostWord0;
  int32_t hostWord4;
  int32_t hostWord8;
  int32_t bytesPerPixel;
  int32_t width;
  int32_t height;
  int32_t hostWord24;
  int32_t byteSize;
  int32_t hostWords[16];
};
static_assert(sizeof(BufferInfo) == 96, "BufferInfo size");
static_assert(offsetof(BufferInfo, hostWord0) == 0, "hostWord0");
static_assert(offsetof(BufferInfo, hostWord8) == 8, "hostWord8");
static_assert(offsetof(BufferInfo, bytesPerPixel) == 12, "bytesPerPixel");
static_assert(offsetof(BufferInfo, width) == 16, "width");
static_assert(offsetof(BufferInfo, height) == 20, "height");
static_assert(offsetof(BufferInfo, byteSize) == 28, "byteSize");

// Error codes reported through c32SetDLLErrInfo.
enum ErrorCode : int32_t {
  kErrOutOfMemory = 1001,
  kErrBadCall = 3200,
  kErrCancelled = 5200,
};

// Origins of error reports, one per layer of the module.
enum ErrorOrigin : int32_t {
  kOriginDialog = 0,
  kOriginEngine = 70600,
  kOriginDriver = 70610,
  kOriginEntryPoints = 70620,
};
