// A part of a picture (frames of one size) drawn through the pool of hosts:
// whole, as one host run of all its frames decoded as they are sent, or in
// pieces drawn side by side on all the hosts: bands of a frame, each with
// the margin that gives the whole frame's rows (band_cut.h), or groups of
// an animation's frames. Pieces are decoded here, in order, no further
// ahead than the hosts draw, and their rows handed on in order.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "host_pool.h"
#include "picture_read.h"
#include "result_rows.h"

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
// How many pieces that makes, and the most pixels any of them is drawn with.
uint64_t CountPieces(const PieceShape& shape, uint32_t width, uint32_t height, uint32_t frames,
                     uint64_t* largestPixels);

// Where a part's result rows go, frame after frame, top to bottom: all of
// them held in results, or handed in order to the ring startRows makes at
// the first of them (starting its encoder).
struct ResultSink {
  uint8_t* results = nullptr;
  std::function<ResultRows*()> startRows;
};

// How that is drawn, in words: "whole on one host", "in 24 bands of 500
// rows on 8 hosts", "in 5 groups of 10 frames on 4 hosts".
std::string DescribePieces(const PieceShape& shape, uint32_t width, uint32_t height,
                           uint32_t frames, size_t hosts);

// Draws the part: the hosts' done code (kExitOk when every piece was drawn;
// -1 when a host went away), *received the result frames that came in
// order, *readFailure why decoding failed (the results are then not to be
// used). Messages and progress (0..100 of the part) go to sink.
int DrawPart(HostPool* pool, PictureFile* picture, uint32_t expectedFrames, const std::string& name,
             const PieceShape& shape, const ResultSink& results, const ReplySink& sink,
             uint32_t* received, std::string* readFailure);
