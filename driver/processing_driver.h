// The processing driver: turns one action of an entry point or the settings
// dialog into effect runs, and makes every destination the module fills.
// Operations return 1 for success, 0 for failure (already reported to the
// host).
#pragma once

#include "action_request.h"

// The action's destination, allocated like its picture when the host passed
// none; its failure is reported as the action's own.
int32_t AllocateDestination(const ActionRequest* request);
// The effect with the action's settings on one picture, into its
// destination (allocated when 0), reporting through callbackRecord; null
// sends no notice and polls no Esc, as previews run.
int32_t RunEffect(const ActionRequest* request, const FrameEntry* picture,
                  HostCallbackRecord* callbackRecord);
// The effect on every frame the host listed, its progress range split
// across them and restored on every return; or on the picture alone.
int32_t RunEffectOnFrames(const ActionRequest* request);
// Frees a still valid buffer and zeroes the variable either way.
void ReleaseBuffer(BufferHandle* buffer);
