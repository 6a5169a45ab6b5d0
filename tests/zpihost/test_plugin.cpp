/*
 * Answers the host's queries for whichever plug-in defines kTestPluginName, and allocates a buffer
 * from the size and host words read off an existing image.
 */
#include "test_plugin.h"

#include <string.h>

void AllocateLike(BufferHandle image, BufferHandle* handle) {
  BufferInfo info = {};
  buf32GetInfo(image, &info);
  buf32Alloc(handle, info.hostWord8, info.width, info.height, info.hostWord0, 0);
}

extern "C" {

int32_t HOSTCALL z32zPiQueryItems(PluginItemInfo** item) {
  static PluginItemInfo record;
  // Static storage, so the record handed to a caller that brought none outlives the call.
  if (*item == nullptr) *item = &record;
  strcpy((*item)->itemName, kTestPluginName);
  return 1;
}

int32_t HOSTCALL z32zPiGetInfo(const char* itemName, int32_t, uint32_t infoFlags,
                               CharcoalParams* defaults) {
  if (strcmp(itemName, kTestPluginName) != 0) return 0;
  if (infoFlags & 1) *defaults = CharcoalParams{5, 5, 50};
  return 1;
}

int32_t HOSTCALL z32zPiAskStyler(void) { return 0; }

}  // extern "C"
