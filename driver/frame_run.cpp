// Frame runs. The list is the module's own memory, fixed and zero-filled,
// which the host only fills; whoever made the run decides when it goes.
#include "frame_run.h"

#include <windows.h>

#include "effect_request.h"
#include "processing_driver.h"

namespace {

// Null when count x 12 bytes cannot be had, a size beyond 32 bits included.
FrameEntry* AllocateFrameList(int32_t frameCount) {
  const uint64_t bytes = static_cast<uint64_t>(frameCount) * sizeof(FrameEntry);
  if (frameCount <= 0 || bytes > UINT32_MAX) return nullptr;
  return static_cast<FrameEntry*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
}

}  // namespace

int32_t ListFrames(ActionRequest* request) {
  request->frameCount = 1;
  request->frames = nullptr;
  HostCallbackRecord* record = request->callbackRecord;
  if (record == nullptr || record->callback == nullptr) return 1;
  record->callback(kQueryFrameCount, 0, 0, reinterpret_cast<uintptr_t>(&request->frameCount));
  if (request->frameCount <= 1) return 1;
  request->frames = AllocateFrameList(request->frameCount);
  if (request->frames == nullptr) {
    SendErrorReport(kFrameListMemory);
    return 0;
  }
  record->callback(kQueryFrameList, 0, 0, reinterpret_cast<uintptr_t>(request->frames));
  return 1;
}

void ReleaseFrameDestinations(const ActionRequest* request) {
  if (request->frames == nullptr) {
    ReleaseBuffer(request->picture.destination);
    return;
  }
  for (int32_t i = 0; i < request->frameCount; ++i) ReleaseBuffer(request->frames[i].destination);
}

void FreeFrameList(ActionRequest* request) {
  if (request->frames != nullptr) GlobalFree(request->frames);
  request->frames = nullptr;
}
