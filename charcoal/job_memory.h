// How many hosts side by side the machine's memory holds for a batch: each
// job holds its host program (Wine, and the stand-in's buffers for the
// frames it draws at a time) and the command's result of one picture.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "free_memory.h"
#include "picture_read.h"

// Bytes one job holds for a picture of this extent: with its results whole
// (or, streamed, a ring of their rows) and alpha for all frames (or none).
uint64_t JobBytes(const PictureExtent& picture, int streamed = 0, int alpha = 1);

// The jobs that available bytes hold when each needs jobBytes; at least 1,
// and any number when available is 0 (unknown).
size_t JobsMemoryHolds(uint64_t available, uint64_t jobBytes);
