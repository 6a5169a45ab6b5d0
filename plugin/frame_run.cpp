// Frame runs. The list is the module's own memory, fixed and zero-filled,
// which the host only fills; whoever made the run decides when it goes.
#include "frame_run.h"

#include <windows.h>

#include "processing_driver.h"
#include "z32comm.h"

namespace {

enum { kFrameListDetail1 = 300, kFrameListDetail2 = 115 };

// Null when count x 12 bytes cannot be had, a size beyond 32 bits included.
FrameEntry* AllocateFrameList(int32_t frameCount) {
  const uint64_t bytes = static_cast<uint64_t>(frameCount) * sizeof(FrameEntry);
  if (frameCount <= 0 || bytes > UINT32_MAX) return nullptr;
  return static_cast<FrameEntry*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
}

}  // namespace

int32_t ListFrames(FrameRun* run, HostCallbackRecord* callbackRecord) {
  run->frameCount = 1;
  run->frames = nullptr;
  if (callbackRecord == nullptr || callbackRecord->callback == nullptr) return 1;
  callbackRecord->callback(kQueryFrameCount, 0, 0, reinterpret_cast<uintptr_t>(&run->frameCount));
  if (run->frameCount <= 1) return 1;
  run->frames = AllocateFrameList(run->frameCount);
  if (run->frames == nullptr) {
    // The host knows this report as the action's own, whichever layer asks.
    c32SetDLLErrInfo(0, kErrOutOfMemory, 0, kOriginEntryPoints, kFrameListDetail1,
                     kFrameListDetail2);
    return 0;
  }
  callbackRecord->callback(kQueryFrameList, 0, 0, reinterpret_cast<uintptr_t>(run->frames));
  return 1;
}

int32_t RunFrames(const FrameRun* run, int32_t requestTag, const CharcoalParams* params,
                  int32_t pixelFormat, HostCallbackRecord* callbackRecord) {
  if (run->frames != nullptr) {
    return RunEffectOnFrames(pixelFormat, params, callbackRecord, run->frames, run->frameCount,
                             requestTag);
  }
  return RunEffect(requestTag, params, pixelFormat, run->source, run->passThrough, run->destination,
                   callbackRecord);
}

void ReleaseFrameDestinations(const FrameRun* run) {
  if (run->frames == nullptr) {
    ReleaseBuffer(run->destination);
    return;
  }
  for (int32_t i = 0; i < run->frameCount; ++i) ReleaseBuffer(run->frames[i].destination);
}

void FreeFrameList(FrameRun* run) {
  if (run->frames != nullptr) GlobalFree(run->frames);
  run->frames = nullptr;
}
