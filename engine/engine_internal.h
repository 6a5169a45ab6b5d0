// What the passes share: the run record of one ApplyCharcoal call, the
// engine's own rows, the counted-row step, and the stages each pass file
// offers the scheduler in engine_frame.cpp.
#pragma once

#include "../host/z32base.h"
#include "effect_request.h"
#include "small_division.h"

// Which way a diagonal runs from its first cell: x always grows by one, y by this.
enum DiagonalDirection : int32_t {
  kAntiDiagonal = -1,  // x + y constant
  kMainDiagonal = 1,   // x - y constant
};

// Running sums of one plane along its diagonals, kept for the last few rows
// only: each cell holds its value plus the sum of the cells above it on its
// diagonal, modulo 2^16 (a window sum, at most 19 x 255, survives the wrap).
struct DiagonalSmear {
  DiagonalDirection direction;
  int32_t width;
  int32_t height;
  int32_t window;         // K
  int32_t half;           // H
  int32_t ringRows;       // rows kept: a window reaches 2H + 1 rows either side
  uint16_t* sums;         // ringRows rows of width cells
  ShortDivisor byWindow;  // for a whole window's sum, at most 255 K, where K > 1
};

struct CharcoalRun {
  BufferHandle source;
  BufferHandle destination;
  BufferHandle strokeBuffer;  // the edge strokes as triples (below); later the blended result
  BufferHandle maskBuffer;    // the strokes' greys, packed
  uint8_t* rowBuffer;
  int32_t width;
  int32_t height;
  int32_t rowSize;

  uint8_t toneThreshold;
  int32_t strokeWindow;  // K, odd
  int32_t halfWindow;    // H = K / 2
  int32_t level;

  const HostCallbackRecord* record;  // userData is read afresh for every notice
  int32_t pollEscape;
  HostCallback callback;
  int32_t progressStart;
  int32_t progressEnd;
  float progressRange;
  // 64-bit: seven times the byte size of a large picture overflows 32 bits.
  int64_t progressTotal;
  int64_t progressCounter;
  int32_t lastReported;

  int32_t result;

  // The engine's own rows, one block that grows with the width.
  uint8_t* scratch;
  uint8_t* toneRows;     // three rows of tones, row y at y mod 3
  uint8_t* planeRow;     // one row of mask or edge values
  uint8_t* diagonalRow;  // one row of each stroke plane, and their greys
  uint8_t* edgeRow;
  uint8_t* greys;
  uint8_t* tripleRow;  // a row of triples on its way to strokeBuffer
  uint8_t* packedRow;  // three rows of greys on their way to maskBuffer
  // Cells of the next two main diagonals that the pixels of a diagonal read
  // from strokeBuffer brought along: its length (keptLength) less 1 and 2.
  uint8_t* keptStrokes[2];
  int32_t keptLength;
  // The colour pass's row: the source gathered from the host, a row of each
  // component, and the blended row on its way to strokeBuffer.
  uint8_t* colourSource;
  uint8_t* blendRow;
  DiagonalSmear antiSmear;
  DiagonalSmear mainSmear;
};

// The values the passes use, from the settings clamped to their ranges.
void DeriveValues(const CharcoalParams* params, CharcoalRun* run);

// Bytes of the engine's own rows for this run, and where each lies in them.
// 64-bit: for a wide enough picture they pass what a 32-bit size can hold.
uint64_t ScratchBytes(const CharcoalRun* run);
void LayOutScratch(CharcoalRun* run, uint8_t* scratch);

// Esc poll, then progress; false when the run is to stop (Esc was seen).
bool CountRow(CharcoalRun* run);

inline uint8_t* PixelAt(BufferHandle buffer, int32_t x, int32_t y) {
  return buf32PointAddr(buffer, x, y);
}

// ---- stages, by pass ---------------------------------------------------------

// Tone: reads source row y once, writes (tone, 0, 0) to destination row y as
// a whole row, and leaves the tones in `tones`. Threshold: mask row of tones.
void ProduceToneRow(CharcoalRun* run, int32_t y, uint8_t* tones);
void ProduceMaskRow(const CharcoalRun* run, const uint8_t* tones, uint8_t* mask);

// Diagonal strokes, and the moving average both stroke passes share: feed a
// plane row by row, then take the averaged row y once rows y + 2H (or the
// last) have been fed.
void SetUpSmear(const CharcoalRun* run, DiagonalDirection direction, uint16_t* sums,
                DiagonalSmear* smear);
int32_t SmearRingRows(int32_t halfWindow);
void SmearAddRow(DiagonalSmear* smear, int32_t y, const uint8_t* values);
void SmearRow(const DiagonalSmear* smear, int32_t y, uint8_t* out);

// Edge map of row `row` between the tone rows above and below it.
void ProduceEdgeRow(const CharcoalRun* run, const uint8_t* up, const uint8_t* row,
                    const uint8_t* down, uint8_t* edges);

// The planes the tone stage leaves in the work buffers (work_planes.cpp):
// a plane row as a buffer row of trailing triples, and back into byte 0 of
// each pixel of a row (bytes 1 and 2 untouched); a row of greys packed into
// maskBuffer (rows in the order y = 0, 1, ...), and back.
void SpreadTriples(const uint8_t* plane, int32_t width, uint8_t* row);
void GatherTriples(BufferHandle buffer, int32_t y, int32_t width, uint8_t* row);
void PackGreyRow(CharcoalRun* run, int32_t y, const uint8_t* greys);
void UnpackGreyRow(const CharcoalRun* run, int32_t y, uint8_t* greys);

// Edge strokes: binarise an edge row; copy the edge strokes into byte 0 of
// the destination along the main diagonal from (0, y0) to the image's edge
// (diagonals come in the order y0 = 0, 1, ...); then those of row y right
// of that diagonal (x > y).
void BinariseEdgeRow(uint8_t* edges, int32_t width);
void ProduceEdgeStrokeDiagonal(CharcoalRun* run, int32_t y0);
void ProduceEdgeStrokeRow(const CharcoalRun* run, int32_t y);

// Colour: the grey of a row's two stroke planes, for the grey plane; then
// destination row y becomes the tinted grey, and the blended result waits in
// strokeBuffer. Level blend: destination row y becomes that result.
void GreyOfStrokes(const uint8_t* diagonal, const uint8_t* edge, int32_t width, uint8_t* grey);
void ProduceColourRow(CharcoalRun* run, int32_t y);
void ProduceBlendRow(CharcoalRun* run, int32_t y);

// The colour pass's work on a row gathered from the host: per pixel three
// source components (a row of each) and the grey of the strokes in, the
// tinted and the blended pixel out (three bytes each).
struct ColourRow {
  const uint8_t* source[3];
  const uint8_t* grey;
  int32_t count;
  int32_t level;
  uint8_t* tinted;
  uint8_t* blended;
};
// A pixel at a time through the colour model.
void TintRowPlain(const ColourRow* row);
// Eight at a time in SSE2 lanes, the same bytes; false, with nothing done,
// where the processor has no SSE2.
bool TintRowLanes(const ColourRow* row);
