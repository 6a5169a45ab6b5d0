// The processing driver: RunEffect builds one EffectRequest for the engine;
// RunEffectOnFrames splits the host's progress range evenly across frames;
// ReleaseBuffer gives a destination back when a run fails. Frame runs, made
// on top of these, are frame_run.cpp's.
#include "processing_driver.h"

#include <stdint.h>

#include "effect_request.h"
#include "z32base.h"
#include "z32comm.h"

namespace {

enum {
  kAllocDetail1 = 100,
  kAllocDetail2 = 115,
  kEngineDetail1 = 300,
  kEngineDetail2 = 100,
};

}  // namespace

int32_t AllocateLike(BufferHandle source, BufferHandle* destination) {
  BufferInfo info = {};
  buf32GetInfo(source, &info);
  return buf32Alloc(destination, info.hostWord8, info.width, info.height, info.hostWord0, 0);
}

int32_t RunEffect(int32_t requestTag, const CharcoalParams* params, int32_t pixelFormat,
                  BufferHandle source, int32_t /*passThrough*/, BufferHandle* destination,
                  HostCallbackRecord* callbackRecord) {
  if (*destination == 0 && AllocateLike(source, destination) == 0) {
    c32SetDLLErrInfo(0, kErrOutOfMemory, 0, kOriginDriver, kAllocDetail1, kAllocDetail2);
    return 0;
  }
  // Previews run without a record: no notices, no Esc.
  HostCallbackRecord quietRecord = {0, nullptr, 0, 0, 100};
  EffectRequest request = {};
  request.source = source;
  request.destination = *destination;
  request.params = params;
  request.pixelFormat = pixelFormat;
  request.requestTag = requestTag;
  request.callbackRecord = callbackRecord != nullptr ? callbackRecord : &quietRecord;
  int32_t result = ApplyEffect(&request);
  if (result != 0) {
    // The charcoal routine and ApplyEffect have each reported R already, on
    // purpose: the host sees every layer's report, this one too.
    c32SetDLLErrInfo(0, result, 0, kOriginDriver, kEngineDetail1, kEngineDetail2);
    return 0;
  }
  return 1;
}

int32_t RunEffectOnFrames(int32_t pixelFormat, const CharcoalParams* params,
                          HostCallbackRecord* callbackRecord, const FrameEntry* frames,
                          int32_t frameCount, int32_t requestTag) {
  const int32_t start = callbackRecord->progressStart;
  const int32_t end = callbackRecord->progressEnd;
  // 64-bit: the span of two 32-bit positions does not fit 32 bits.
  const int64_t step = frameCount > 0 ? (static_cast<int64_t>(end) - start) / frameCount : 0;
  int32_t outcome = 1;
  for (int32_t i = 0; i < frameCount && outcome != 0; ++i) {
    callbackRecord->progressStart = static_cast<int32_t>(start + i * step);
    callbackRecord->progressEnd =
        i == frameCount - 1 ? end : static_cast<int32_t>(start + (i + 1) * step);
    outcome = RunEffect(requestTag, params, pixelFormat, frames[i].source, frames[i].passThrough,
                        frames[i].destination, callbackRecord);
  }
  callbackRecord->progressStart = start;
  callbackRecord->progressEnd = end;
  return outcome;
}

void ReleaseBuffer(BufferHandle* buffer) {
  if (*buffer == 0) return;
  if (buf32GetInfo(*buffer, nullptr) != 0) buf32Free(*buffer);
  *buffer = 0;
}
