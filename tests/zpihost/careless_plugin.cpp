// A plug-in that breaks the host's rules on purpose, for the host program's
// end-of-run check: its action frees one work buffer twice and leaves
// another allocated, and otherwise behaves (it names itself, hands out
// defaults and allocates the destination like the source).
#include "test_plugin.h"

extern const char kTestPluginName[] = "Careless";

extern "C" {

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

}  // extern "C"
