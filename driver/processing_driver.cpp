// The processing driver: RunEffect builds one EffectRequest for the engine;
// RunEffectOnFrames splits the host's progress range evenly across frames;
// every destination is allocated here; ReleaseBuffer gives one back when a
// run fails. The frame list is frame_run.cpp's.
#include "processing_driver.h"

#include <stdint.h>

#include "effect_request.h"
#include "z32base.h"

namespace {

// *destination like source unless it already holds a buffer; 0 when it
// cannot be had, reported as the layer the host knows it by.
int32_t AllocateLike(BufferHandle source, BufferHandle* destination, const ErrorReport& report) {
  if (*destination != 0) return 1;
  BufferInfo info = {};
  buf32GetInfo(source, &info);
  if (buf32Alloc(destination, info.hostWord8, info.width, info.height, info.hostWord0, 0) != 0) {
    return 1;
  }
  SendErrorReport(report);
  return 0;
}

}  // namespace

int32_t AllocateDestination(const ActionRequest* request) {
  return AllocateLike(request->picture.source, request->picture.destination,
                      kEntryDestinationMemory);
}

int32_t RunEffect(const ActionRequest* request, const FrameEntry* picture,
                  HostCallbackRecord* callbackRecord) {
  if (AllocateLike(picture->source, picture->destination, kDriverDestinationMemory) == 0) return 0;
  HostCallbackRecord quietRecord = {0, nullptr, 0, 0, 100};
  EffectRequest effect = {};
  effect.source = picture->source;
  effect.destination = *picture->destination;
  effect.params = request->settings;
  effect.pixelFormat = request->pixelFormat;
  effect.requestTag = request->requestTag;
  effect.callbackRecord = callbackRecord != nullptr ? callbackRecord : &quietRecord;
  int32_t result = ApplyEffect(&effect);
  if (result != 0) {
    // The charcoal routine and ApplyEffect have each reported R already, on
    // purpose: the host sees every layer's report, this one too.
    SendErrorReport(DriverFailureReport(result));
    return 0;
  }
  return 1;
}

int32_t RunEffectOnFrames(const ActionRequest* request) {
  if (request->frames == nullptr) {
    return RunEffect(request, &request->picture, request->callbackRecord);
  }
  // A list is only had through the host's callback: the record is there.
  HostCallbackRecord* record = request->callbackRecord;
  const int32_t frameCount = request->frameCount;
  const int32_t start = record->progressStart;
  const int32_t end = record->progressEnd;
  // 64-bit: the span of two 32-bit positions does not fit 32 bits.
  const int64_t step = (static_cast<int64_t>(end) - start) / frameCount;
  int32_t outcome = 1;
  for (int32_t i = 0; i < frameCount && outcome != 0; ++i) {
    record->progressStart = static_cast<int32_t>(start + i * step);
    record->progressEnd = i == frameCount - 1 ? end : static_cast<int32_t>(start + (i + 1) * step);
    outcome = RunEffect(request, &request->frames[i], record);
  }
  record->progressStart = start;
  record->progressEnd = end;
  return outcome;
}

void ReleaseBuffer(BufferHandle* buffer) {
  if (*buffer == 0) return;
  if (buf32GetInfo(*buffer, nullptr) != 0) buf32Free(*buffer);
  *buffer = 0;
}
