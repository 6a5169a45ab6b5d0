// The exports of charcoal.zpi:
//   z32zPiQueryItems  describes the one menu item, in a record of the host's
//                     or a fresh one the host then owns;
//   z32zPiGetInfo     checks the item name and hands out the default settings;
//   z32zPiAction      runs the effect directly, on one picture or on frames,
//                     or through the settings dialog;
//   z32zPiAskStyler   declines, always.
#include <windows.h>

#include "action_request.h"
#include "charcoal_settings.h"
#include "effect_request.h"
#include "frame_run.h"
#include "processing_driver.h"
#include "resource_ids.h"
#include "settings_dialog.h"
#include "z32comm.h"

namespace {

// Set once at process attach; every string and the dialog load through it.
HINSTANCE moduleInstance = nullptr;

enum { kStringLimit = 64, kInfoDefaults = 1 };

constexpr int32_t kItemAttributes[9] = {5, 12, 2, 6, 2, 1, 1, 1, -1};

void LoadField(UINT id, char* field, int fieldSize) {
  char text[kStringLimit] = {};
  LoadStringA(moduleInstance, id, text, kStringLimit);
  lstrcpynA(field, text, fieldSize);
}

// The item name takes part with at most 15 characters.
bool IsOurItem(const char* itemName) {
  char ownName[sizeof(PluginItemInfo::itemName)] = {};
  LoadStringA(moduleInstance, IDS_ITEM_NAME, ownName, sizeof ownName);
  return lstrcmpiA(ownName, itemName) == 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) moduleInstance = instance;
  return TRUE;
}

extern "C" int32_t HOSTCALL z32zPiQueryItems(PluginItemInfo** item) {
  if (*item == nullptr) {
    // The host's from here on: the module never frees it.
    *item = static_cast<PluginItemInfo*>(GlobalAlloc(GPTR, sizeof(PluginItemInfo)));
    if (*item == nullptr) return 0;
  }
  PluginItemInfo* info = *item;
  LoadField(IDS_ITEM_NAME, info->itemName, sizeof info->itemName);
  LoadField(IDS_MENU_TEXT, info->menuText, sizeof info->menuText);
  LoadField(IDS_CATEGORY, info->category, sizeof info->category);
  for (int i = 0; i < 9; ++i) info->itemAttributes[i] = kItemAttributes[i];
  return 1;
}

extern "C" int32_t HOSTCALL z32zPiGetInfo(const char* itemName, int32_t /*reserved*/,
                                          uint32_t infoFlags, CharcoalParams* defaults) {
  if (!IsOurItem(itemName)) {
    SendErrorReport(kNoActionOrForeignInfo);
    return 0;
  }
  if ((infoFlags & kInfoDefaults) != 0) *defaults = kDefaultParams;
  return 1;
}

extern "C" int32_t HOSTCALL z32zPiAction(const char* itemName, HWND ownerWindow, uint32_t flags,
                                         int32_t requestTag, CharcoalParams* params,
                                         int32_t pixelFormat, BufferHandle source,
                                         int32_t passThrough, BufferHandle* destination,
                                         HostCallbackRecord* callbackRecord) {
  if ((flags & (kActionAdd | kActionRun | kActionApply)) == 0) {
    SendErrorReport(kNoActionOrForeignInfo);
    return 0;
  }
  if (!IsOurItem(itemName)) {
    SendErrorReport(kForeignAction);
    return 0;
  }
  ActionRequest request = {};
  request.picture = {source, passThrough, destination};
  request.settings = params != nullptr ? params : &kDefaultParams;
  request.params = params;
  request.pixelFormat = pixelFormat;
  request.requestTag = requestTag;
  request.flags = flags;
  request.callbackRecord = callbackRecord;
  request.ownerWindow = ownerWindow;
  if (AllocateDestination(&request) == 0) return 0;
  if ((flags & (kActionAdd | kActionApply)) != 0) {
    const INT_PTR outcome = OpenSettingsDialog(moduleInstance, &request);
    return outcome == 0 || outcome == -1 ? 0 : 1;
  }
  if (ListFrames(&request) == 0) return 0;
  const int32_t outcome = RunEffectOnFrames(&request);
  // A failed run leaves no destination, not even one the host passed in.
  if (outcome == 0) ReleaseFrameDestinations(&request);
  // The host only filled the list; it is ours, and of no use after the run.
  FreeFrameList(&request);
  return outcome;
}

extern "C" int32_t HOSTCALL z32zPiAskStyler(void) { return 0; }
