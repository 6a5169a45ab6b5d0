// A frame run: what one action covers, the host's picture or the frames the
// host lists, listed and given back in one place for the direct run and the
// settings dialog alike.
#pragma once

#include "action_request.h"

// Asks the host how many frames there are and, for more than one, for their
// list. 1 on success; 0 when the list cannot be had (reported), and the
// request then holds no list.
int32_t ListFrames(ActionRequest* request);
// After a run that failed or was cancelled: every frame's destination, or
// the picture's, released and zeroed.
void ReleaseFrameDestinations(const ActionRequest* request);
// Frees the list, for an owner whose host no longer refers to it.
void FreeFrameList(ActionRequest* request);
