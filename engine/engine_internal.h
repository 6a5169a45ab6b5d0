// What the passes share: the run record of one ApplyCharcoal call and the
// counted-row step that every pass calls after each of its counted rows.
#pragma once

#include "../host/z32base.h"
#include "effect_request.h"

struct CharcoalRun {
  BufferHandle source;
  BufferHandle destination;  // byte 0 holds the tone plane between passes
  BufferHandle strokeBuffer;
  BufferHandle maskBuffer;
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
};

// The values the passes use, from the settings clamped to their ranges.
void DeriveValues(const CharcoalParams* params, CharcoalRun* run);

// Esc poll, then progress; false when the run is to stop (Esc was seen).
bool CountRow(CharcoalRun* run);

inline uint8_t* PixelAt(BufferHandle buffer, int32_t x, int32_t y) {
  return buf32PointAddr(buffer, x, y);
}

// Which way a diagonal runs from its first cell: x always grows by one, y by this.
enum DiagonalDirection : int32_t {
  kAntiDiagonal = -1,  // x + y constant
  kMainDiagonal = 1,   // x - y constant
};

// Moving average of run->strokeWindow samples of byte 0 of `from` along the
// diagonal that starts at (x0, y0), written to byte 0 of `to`.
void SmearDiagonal(const CharcoalRun* run, BufferHandle from, BufferHandle to, int32_t x0,
                   int32_t y0, DiagonalDirection direction);

// The passes, in the order they run; false when Esc stopped the run.
bool RunTonePass(CharcoalRun* run);
bool RunThresholdPass(CharcoalRun* run);
bool RunDiagonalStrokePass(CharcoalRun* run);
bool RunEdgeMapPass(CharcoalRun* run);
bool RunEdgeStrokePass(CharcoalRun* run);
bool RunColourPass(CharcoalRun* run);
bool RunLevelBlendPass(CharcoalRun* run);
