// What a drawing holds in memory, for the hosts side by side and for the
// refusal of a picture the machine cannot hold: each host (Wine, the host
// program and the stand-in's buffers for the piece it draws) and the
// command's share of each picture (its results, alpha, pieces on their way).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "frame_exchange.h"
#include "free_memory.h"
#include "picture_read.h"

// Bytes a host holds while it draws a piece of piecePixels pixels: Wine and
// the host program, and a source, a destination and the effect's two work
// buffers of 3 bytes a pixel.
uint64_t HostBytes(uint64_t piecePixels);

// Bytes the command holds for a picture of this extent: its results whole
// (or, streamed, a ring of their rows), alpha for all frames (or none), and
// piecesOut pieces of piecePixels on their way to the hosts and back.
uint64_t CommandBytes(const PictureExtent& picture, int streamed, int alpha, uint64_t piecesOut,
                      uint64_t piecePixels);

// Bytes of the processes every host shares: Wine's server, and when hosts
// are kept warm (warm) the service that keeps them and the command's warm
// starter.
uint64_t SharedHostBytes(int warm);

// What a run's drawing may hold, the hosts, what they share and the
// command's share of the largest picture together, when the user does not
// say how many hosts: a 100 MP photograph then takes as little as a 12 MP one, and a gigapixel
// panorama is drawn by fewer hosts rather than with more memory.
constexpr uint64_t kDrawingBudget = uint64_t{384} * kMiB;

// How many of something needing eachBytes available bytes hold; at least
// 1, and any number when available is 0 (unknown).
size_t MemoryHolds(uint64_t available, uint64_t eachBytes);
