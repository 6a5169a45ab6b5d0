// A frame run: what one action covers, the host's picture or the frames the
// host lists, made, run and given back in one place for the direct run and
// the settings dialog alike.
#pragma once

#include "host_records.h"

struct FrameRun {
  // The action's picture and the host's destination variable for it.
  BufferHandle source;
  int32_t passThrough;
  BufferHandle* destination;
  // The host's answer to kQueryFrameCount, as given (1 without a callback);
  // above 1, frames is the list the host filled, otherwise null and the run
  // covers the picture alone.
  int32_t frameCount;
  FrameEntry* frames;
};

// Asks the host how many frames there are and, for more than one, for their
// list. 1 on success; 0 when the list cannot be had (reported), and the run
// then holds no list.
int32_t ListFrames(FrameRun* run, HostCallbackRecord* callbackRecord);
// The effect on every frame, with the host's progress range split across
// them, or on the picture alone. 1 on success.
int32_t RunFrames(const FrameRun* run, int32_t requestTag, const CharcoalParams* params,
                  int32_t pixelFormat, HostCallbackRecord* callbackRecord);
// After a run that failed or was cancelled: every frame's destination, or
// the picture's, released and zeroed.
void ReleaseFrameDestinations(const FrameRun* run);
// Frees the list, for an owner whose host no longer refers to it.
void FreeFrameList(FrameRun* run);
