// The processing driver: turns one request of an entry point or the settings
// dialog into effect runs. Operations return 1 for success, 0 for failure
// (already reported to the host).
#pragma once

#include "host_records.h"

int32_t RunEffect(int32_t requestTag, const CharcoalParams* params, int32_t pixelFormat,
                  BufferHandle source, int32_t passThrough, BufferHandle* destination,
                  HostCallbackRecord* callbackRecord);
// callbackRecord is required; its progress range is split across the frames
// and restored on every return.
int32_t RunEffectOnFrames(int32_t pixelFormat, const CharcoalParams* params,
                          HostCallbackRecord* callbackRecord, const FrameEntry* frames,
                          int32_t frameCount, int32_t requestTag);
// Frees a still valid buffer and zeroes the variable either way.
void ReleaseBuffer(BufferHandle* buffer);

// Allocates *destination like source; 1 on success.
int32_t AllocateLike(BufferHandle source, BufferHandle* destination);
