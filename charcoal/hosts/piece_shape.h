// How a part of a picture (frames of one size) goes to the hosts: whole,
// as one host run of all its frames, or in pieces that the hosts draw side
// by side: full-width bands of a frame, each with the margin that gives the
// whole frame's rows (band_cut.h), or groups of an animation's frames.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct PieceShape {
  int whole = 1;            // one host run of the part as it is read
  uint32_t framesEach = 1;  // else pieces of this many whole frames, or
  uint32_t keptRows = 0;    // when below the height, bands of a frame that keep so many rows
  uint32_t margin = 0;      // rows of margin at a band's cuts
};

// How a part of frames frames of width x height is best drawn over hosts
// hosts; whole when asked or when it is too small to be worth cutting.
// bandRows: bands that keep so many rows, whatever the size (0: chosen).
PieceShape ShapePieces(uint32_t width, uint32_t height, uint32_t frames, int whole,
                       int32_t strokeLength, size_t hosts, uint32_t bandRows = 0);
// How many pieces that makes, and the most pixels any of them is drawn with
// (for a whole part, the frames the host holds at a time).
uint64_t CountPieces(const PieceShape& shape, uint32_t width, uint32_t height, uint32_t frames,
                     uint64_t* largestPixels);
// How that is drawn over hosts hosts, in words: "whole on one host", "in
// 24 bands of 500 rows on 8 hosts", "in 5 groups of 10 frames on 4 hosts".
std::string DescribePieces(const PieceShape& shape, uint32_t width, uint32_t height,
                           uint32_t frames, size_t hosts);
