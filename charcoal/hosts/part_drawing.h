// A part of a picture (frames of one size) drawn through the pool of hosts,
// in the shape piece_shape.h chose: whole, its frames decoded as they are
// sent to one host, or in pieces decoded here, in order, no further ahead
// than the hosts draw, their rows handed on in order.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "host_pool.h"
#include "picture_read.h"
#include "piece_shape.h"
#include "result_rows.h"

// Where a part's result rows go, frame after frame, top to bottom: all of
// them held in results, or handed in order to the ring startRows makes at
// the first of them (starting its encoder).
struct ResultSink {
  uint8_t* results = nullptr;
  std::function<ResultRows*()> startRows;
};

// Draws the part: the hosts' done code (kExitOk when every piece was drawn;
// -1 when a host went away), *received the result frames that came in
// order, *readFailure why decoding failed (the results are then not to be
// used). Messages and progress (0..100 of the part) go to sink.
int DrawPart(HostPool* pool, PictureFile* picture, uint32_t expectedFrames, const std::string& name,
             const PieceShape& shape, const ResultSink& results, const ReplySink& sink,
             uint32_t* received, std::string* readFailure);
