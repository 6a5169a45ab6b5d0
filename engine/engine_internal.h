// What the passes share: the records of one ApplyCharcoal call (what the run
// is given, its progress and Esc bookkeeping, each stage's own rows) and the
// stages each pass file offers the scheduler in engine_frame.cpp. What the
// engine keeps to itself, here and in every other file of engine/, lives in
// namespace engine_internal, told apart from its exports (effect_request.h,
// the settings).
#pragma once

#include "charcoal_settings.h"
#include "effect_request.h"
#include "small_division.h"
#include "z32base.h"

namespace engine_internal {

// ---- what the run is given ---------------------------------------------------

// A stroke length's window: K = 2 x length - 1 cells, H = K / 2 either side.
constexpr int32_t StrokeWindowOf(int32_t strokeLength) { return 2 * strokeLength - 1; }
inline constexpr int32_t kLargestStrokeWindow = StrokeWindowOf(kStrokeLengthRange.maximum);
inline constexpr int32_t kLargestHalfWindow = kLargestStrokeWindow / 2;

// The values the passes use, from the settings clamped to their ranges.
struct CharcoalValues {
  uint8_t toneThreshold;
  int32_t strokeWindow;  // K, odd, 1 to kLargestStrokeWindow
  int32_t halfWindow;    // H = K / 2
  int32_t level;         // percent charcoal in the blend
};
CharcoalValues DeriveValues(const CharcoalParams* params);

// What every stage works on: the pictures, the work buffers of the source's
// geometry, the row buffer and the values. Set up once; no stage changes the
// record, the stages write the buffers it names.
struct CharcoalRun {
  BufferHandle source;  // read only
  BufferHandle destination;
  BufferHandle strokeBuffer;  // the edge strokes as triples; later the blended result
  BufferHandle maskBuffer;    // the strokes' greys, packed
  uint8_t* rowBuffer;         // a destination row on its way to the host
  int32_t width;
  int32_t height;
  int32_t rowSize;
  CharcoalValues values;
};

inline uint8_t* PixelAt(BufferHandle buffer, int32_t x, int32_t y) {
  return buf32PointAddr(buffer, x, y);
}

// ---- progress and Esc ----------------------------------------------------------

struct RunProgress {
  const HostCallbackRecord* record;  // userData is read afresh for every notice
  int32_t pollEscape;
  HostCallback callback;
  int32_t progressStart;
  int32_t progressEnd;
  float progressRange;
  int32_t rowSize;  // what each counted row adds to the counter
  // 64-bit: seven times the byte size of a large picture overflows 32 bits.
  int64_t progressTotal;
  int64_t progressCounter;
  int32_t lastReported;
};

// Esc poll, then progress; false when the run is to stop (Esc was seen).
bool CountRow(RunProgress* progress);

// ---- the stages' own rows --------------------------------------------------------

// Which way a diagonal runs from its first cell: x always grows by one, y by this.
enum DiagonalDirection : int32_t {
  kAntiDiagonal = -1,  // x + y constant
  kMainDiagonal = 1,   // x - y constant
};

// Running sums of one plane along its diagonals, kept for the last few rows
// only: each cell holds its value plus the sum of the cells above it on its
// diagonal, modulo 2^16 (a window sum, at most kLargestStrokeWindow x 255,
// survives the wrap).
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
static_assert(kLargestStrokeWindow * 255 < 1 << 16, "a window's sum must survive the wrap");

// The diagonal stroke pass's smear of the mask and a row of its strokes.
struct DiagonalStrokeRows {
  DiagonalSmear smear;
  uint8_t* strokes;
};

// The edge stroke pass's smear of the binarised edge map, a row of its
// strokes (read for the greys too) and that row as triples.
struct EdgeStrokeRows {
  DiagonalSmear smear;
  uint8_t* strokes;
  uint8_t* triples;
};

// Cells of the next two main diagonals that the pixels of a diagonal read
// from strokeBuffer brought along: that diagonal's length less 1 and 2.
struct KeptStrokes {
  uint8_t* cells[2];
  int32_t length;  // of the diagonal that kept them
};

// The colour pass's rows: the strokes' greys (made in the tone stage,
// packed three rows to a maskBuffer row, later unpacked), the source
// gathered a component to a row, and the blended row.
struct ColourRows {
  uint8_t* greys;
  uint8_t* packed;  // three rows of greys on their way to maskBuffer
  uint8_t* source;  // three rows: red, green, blue
  uint8_t* blended;
};

// The engine's own rows, one block that grows with the width.
struct StageRows {
  uint8_t* tones;  // three rows of tones, row y at y mod 3, for the edge map
  uint8_t* plane;  // one row of mask or edge values on its way into a smear
  DiagonalStrokeRows diagonalStrokes;
  EdgeStrokeRows edgeStrokes;
  KeptStrokes kept;
  ColourRows colour;
};

// Bytes of the engine's own rows for a run, and where each lies in them.
// 64-bit: for a wide enough picture they pass what a 32-bit size can hold.
uint64_t ScratchBytes(int32_t width, int32_t halfWindow);
void LayOutScratch(const CharcoalRun* run, uint8_t* scratch, StageRows* rows);

// ---- stages, by pass ---------------------------------------------------------

// Tone: reads source row y once, writes (tone, 0, 0) to destination row y as
// a whole row, and leaves the tones in `tones`. Threshold: mask row of tones.
void ProduceToneRow(const CharcoalRun* run, int32_t y, uint8_t* tones);
void ProduceMaskRow(int32_t width, uint8_t toneThreshold, const uint8_t* tones, uint8_t* mask);

// Diagonal strokes: mask row y into the smear; later strokes row y into
// rows->strokes. And the moving average both stroke passes share: feed a
// plane row by row, then take the averaged row y once rows y + 2H (or the
// last) have been fed.
void FeedDiagonalStrokes(DiagonalStrokeRows* rows, int32_t y, const uint8_t* mask);
void ProduceDiagonalStrokeRow(DiagonalStrokeRows* rows, int32_t y);
void SetUpSmear(DiagonalDirection direction, int32_t width, int32_t height, int32_t window,
                uint16_t* sums, DiagonalSmear* smear);
int32_t SmearRingRows(int32_t halfWindow);
void SmearAddRow(DiagonalSmear* smear, int32_t y, const uint8_t* values);
void SmearRow(const DiagonalSmear* smear, int32_t y, uint8_t* out);

// Edge map of row `row` between the tone rows above and below it.
void ProduceEdgeRow(int32_t width, const uint8_t* up, const uint8_t* row, const uint8_t* down,
                    uint8_t* edges);

// Edge strokes. In the tone stage: binarise edge row y (in place) into the
// smear; later write strokes row y to strokeBuffer as trailing triples
// (pixel x holds the strokes at x, x - 1 and x - 2), leaving it in
// rows->strokes. Then copy the strokes into byte 0 of the destination along
// the main diagonal from (0, y0) to the image's edge (diagonals in the order
// y0 = 0, 1, ...), and after those the strokes of row y right of that
// diagonal (x > y).
void FeedEdgeStrokes(EdgeStrokeRows* rows, int32_t y, uint8_t* edges);
void ProduceEdgeStrokeTriples(const CharcoalRun* run, EdgeStrokeRows* rows, int32_t y);
void ProduceEdgeStrokeDiagonal(const CharcoalRun* run, KeptStrokes* kept, int32_t y0);
void ProduceEdgeStrokeRow(const CharcoalRun* run, int32_t y);
// A plane row as a buffer row of trailing triples, and back into byte 0 of
// each pixel of a row (bytes 1 and 2 untouched).
void SpreadTriples(const uint8_t* plane, int32_t width, uint8_t* row);
void GatherTriples(BufferHandle buffer, int32_t y, int32_t width, uint8_t* row);

// Colour. In the tone stage: the grey of row y's two stroke planes, packed
// into maskBuffer (rows in the order y = 0, 1, ...). Then destination row y
// becomes the tinted grey, and the blended result waits in strokeBuffer.
// Level blend: destination row y becomes that result.
void ProduceStrokeGreys(const CharcoalRun* run, ColourRows* rows, int32_t y,
                        const uint8_t* diagonal, const uint8_t* edge);
void ProduceColourRow(const CharcoalRun* run, ColourRows* rows, int32_t y);
void ProduceBlendRow(const CharcoalRun* run, int32_t y);
// The pieces of the grey plane: the grey of two stroke rows; a row of greys
// packed into maskBuffer (row y at buffer row y / 3 from byte (y % 3) x
// width), and back.
void GreyOfStrokes(const uint8_t* diagonal, const uint8_t* edge, int32_t width, uint8_t* grey);
void PackGreyRow(const CharcoalRun* run, uint8_t* packed, int32_t y, const uint8_t* greys);
void UnpackGreyRow(const CharcoalRun* run, int32_t y, uint8_t* greys);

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

}  // namespace engine_internal
