// One engine call: what the driver hands to ApplyEffect.
#pragma once

#include "host_records.h"

struct EffectRequest {
  BufferHandle source;
  BufferHandle destination;      // already allocated with the source's geometry
  const CharcoalParams* params;  // never null
  int32_t pixelFormat;
  int32_t requestTag;                  // the host's word, not read by the engine
  HostCallbackRecord* callbackRecord;  // never null
};
HOST_LAYOUT_CHECK(sizeof(EffectRequest) == 24);

// Runs the effect the request's pixel format asks for; 0 or an error code
// (already reported to the host).
int32_t ApplyEffect(const EffectRequest* request);
