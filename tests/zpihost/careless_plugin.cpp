// A plug-in that breaks the host's rules on purpose, for the host program's
// end-of-run check: its action frees one work buffer twice and leaves
// another allocated, and otherwise behaves (it names itself, hands out
// defaults and allocates the destination like the source).
#include <string.h>

#include "z32base.h"

namespace {

const char kItemName[] = "Careless";

void AllocateLike(BufferHandle source, BufferHandle* handle) {
  BufferInfo info = {};
  buf32GetInfo(source, &info);
  buf32Alloc(handle, info.hostWord8, info.width, info.height, info.hostWord0, 0);
}

}  // namespace

extern "C" {

int32_t HOSTCALL z32zPiQueryItems(PluginItemInfo** item) {
  static PluginItemInfo record;
  if (*item == nullptr) *item = &record;
  strcpy((*item)->itemName, kItemName);
  return 1;
}

int32_t HOSTCALL z32zPiGetInfo(const char* itemName, int32_t, uint32_t infoFlags,
                               CharcoalParams* defaults) {
  if (strcmp(itemName, kItemName) != 0) return 0;
  if (infoFlags & 1) *defaults = CharcoalParams{5, 5, 50};
  return 1;
}

int32_t HOSTCALL z32zPiAction(const char*, void*, uint32_t, int32_t, CharcoalParams*, int32_t,
                              BufferHandle source, int32_t, BufferHandle* destination,
                              HostCallbackRecord*) {
  if (*destination == 0) AllocateLike(source, destination);
  BufferHandle freedTwice = 0, leaked = 0;
  AllocateLike(source, &freedTwice);
  buf32Free(freedTwice);
  buf32Free(freedTwice);
  AllocateLike(source, &leaked);
  return 1;
}

int32_t HOSTCALL z32zPiAskStyler(void) { return 0; }

}  // extern "C"
