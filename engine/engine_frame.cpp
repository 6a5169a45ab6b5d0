// The engine frame: dispatch by pixel format, working storage, the scheduler
// of the seven passes' stages (its map below) with progress and Esc after
// every counted row, release. Reads the source (locked for reading), writes
// only the destination; the work buffers, the row buffer and the engine's
// rows live for one call. Returns 0 or an error code, reported before it returns.
#include <windows.h>

#include <limits.h>

#include "charcoal_settings.h"
#include "engine_internal.h"

namespace engine_internal {

namespace {

void SendNotice(const RunProgress* progress, int32_t code, int32_t value) {
  if (progress->callback != nullptr) {
    progress->callback(code, value, 0, progress->record->userData);
  }
}

RunProgress ReadProgressRecord(const HostCallbackRecord* record) {
  RunProgress progress = {};
  progress.record = record;
  progress.pollEscape = record->pollEscape;
  progress.callback = record->callback;
  progress.progressStart = record->progressStart;
  progress.progressEnd = record->progressEnd;
  progress.progressRange =
      static_cast<float>(static_cast<int64_t>(progress.progressEnd) - progress.progressStart);
  return progress;
}

// Host buffers first, then the row buffer and the engine's rows; on failure
// gives back what it got.
bool ObtainWorkingStorage(const BufferInfo* info, CharcoalRun* run, uint8_t** scratch) {
  run->strokeBuffer = 0;
  run->maskBuffer = 0;
  run->rowBuffer = nullptr;
  *scratch = nullptr;
  buf32Alloc(&run->strokeBuffer, info->hostWord8, info->width, info->height, info->hostWord0, 0);
  if (run->strokeBuffer != 0) {
    buf32Alloc(&run->maskBuffer, info->hostWord8, info->width, info->height, info->hostWord0, 0);
  }
  if (run->maskBuffer != 0) {
    run->rowBuffer = static_cast<uint8_t*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(run->rowSize)));
  }
  // Rows of a picture wide enough that they would not fit the address space
  // are out of memory like any other, not a size wrapped in 32 bits.
  const uint64_t scratchBytes = ScratchBytes(run->width, run->values.halfWindow);
  if (run->rowBuffer != nullptr && scratchBytes <= SIZE_MAX) {
    *scratch = static_cast<uint8_t*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(scratchBytes)));
  }
  if (*scratch != nullptr) return true;
  if (run->rowBuffer != nullptr) GlobalFree(run->rowBuffer);
  if (run->strokeBuffer != 0) buf32Free(run->strokeBuffer);
  if (run->maskBuffer != 0) buf32Free(run->maskBuffer);
  return false;
}

void LockBuffers(const CharcoalRun* run) {
  int32_t lockWord = 0;
  buf32Lock(run->strokeBuffer, kLockWork, &lockWord);
  buf32Lock(run->maskBuffer, kLockWork, &lockWord);
  buf32Lock(run->source, kLockSource, &lockWord);
  buf32Lock(run->destination, kLockDestination, &lockWord);
}

void ReleaseWorkingStorage(const CharcoalRun* run, uint8_t* scratch) {
  buf32Unlock(run->source);
  buf32Unlock(run->destination);
  buf32Unlock(run->strokeBuffer);
  buf32Unlock(run->maskBuffer);
  buf32Free(run->strokeBuffer);
  buf32Free(run->maskBuffer);
  GlobalFree(run->rowBuffer);
  GlobalFree(scratch);
}

// ---- the scheduler -------------------------------------------------------------
//
// Each pass is a set of stages in its own file; this scheduler decides where
// they run and where the 7 x height counted rows fall. The tone stage reads
// the source once, row by row, and does with each row all the later passes
// can do with it; what shows in the destination changes exactly where the
// seven passes, one after the other, would change it.
//
//   pass               file                  stage: its work at step y     rows it keeps
//   1 tone             tone_pass.cpp         tone: row y                   tones (3 rows)
//   2 threshold        tone_pass.cpp         tone: mask row y              plane
//   3 diagonal strokes diagonal_strokes.cpp  tone: sums y, row y - 2H - 1  diagonalStrokes
//   4 edge map         edge_map.cpp          tone: edge row y - 1          plane
//   5 edge strokes     edge_strokes.cpp      tone: sums y - 1, triples     edgeStrokes
//                                              of row y - 2H - 1
//                                            diagonal y, then all rows     kept
//   6 colour           colour_pass.cpp       tone: greys y - 2H - 1        colour (greys, packed)
//                                            colour: row y                 colour
//   7 level blend      colour_pass.cpp       blend: row y                  (none)
//
// At the last tone step the strokes and greys of every row left. The smear
// (moving average) of passes 3 and 5 is one, in diagonal_strokes.cpp.

uint8_t* ToneRow(const CharcoalRun* run, const StageRows* rows, int32_t y) {
  return rows->tones + static_cast<size_t>(y % 3) * run->width;
}

// Edge row r from the tones around it, into the edge strokes' smear.
void FeedEdgeRow(const CharcoalRun* run, StageRows* rows, int32_t r) {
  const int32_t up = r == 0 ? 0 : r - 1;
  const int32_t down = r == run->height - 1 ? r : r + 1;
  ProduceEdgeRow(run->width, ToneRow(run, rows, up), ToneRow(run, rows, r),
                 ToneRow(run, rows, down), rows->plane);
  FeedEdgeStrokes(&rows->edgeStrokes, r, rows->plane);
}

// Both stroke planes of row r: the edge strokes into strokeBuffer as a row
// of triples, and the greys of both packed into maskBuffer.
void EmitStrokeRow(const CharcoalRun* run, StageRows* rows, int32_t r) {
  ProduceDiagonalStrokeRow(&rows->diagonalStrokes, r);
  ProduceEdgeStrokeTriples(run, &rows->edgeStrokes, r);
  ProduceStrokeGreys(run, &rows->colour, r, rows->diagonalStrokes.strokes,
                     rows->edgeStrokes.strokes);
}

// Pass 1, and with its rows at hand what passes 2 to 6 need from them: the
// mask, the edge row one behind (it needs the row below), and both stroke
// planes 2H rows further behind (a window reaches 2H rows down).
bool RunToneRows(const CharcoalRun* run, StageRows* rows, RunProgress* progress) {
  const int32_t height = run->height;
  int32_t nextStrokeRow = 0;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* tones = ToneRow(run, rows, y);
    ProduceToneRow(run, y, tones);
    ProduceMaskRow(run->width, run->values.toneThreshold, tones, rows->plane);
    FeedDiagonalStrokes(&rows->diagonalStrokes, y, rows->plane);
    if (y >= 1) FeedEdgeRow(run, rows, y - 1);
    const bool last = y == height - 1;
    if (last) FeedEdgeRow(run, rows, y);
    const int32_t ready = last ? height : y - 2 * run->values.halfWindow;
    for (; nextStrokeRow < ready; ++nextStrokeRow) EmitStrokeRow(run, rows, nextStrokeRow);
    if (!CountRow(progress)) return false;
  }
  return true;
}

bool RunPasses(const CharcoalRun* run, StageRows* rows, RunProgress* progress) {
  const int32_t height = run->height;
  if (!RunToneRows(run, rows, progress)) return false;
  // Threshold, diagonal strokes, edge map: their work was done with the tone
  // rows and none of it shows in the destination; their counted rows remain.
  for (int32_t row = 0; row < 3 * height; ++row) {
    if (!CountRow(progress)) return false;
  }
  // Edge strokes: counted diagonals from column 0, then those from row 0.
  for (int32_t y0 = 0; y0 < height; ++y0) {
    ProduceEdgeStrokeDiagonal(run, &rows->kept, y0);
    if (!CountRow(progress)) return false;
  }
  // The diagonals from row 0 all land before the next counted row: copied
  // row by row, the same pixels in an order kinder to the caches.
  for (int32_t y = 0; y < height; ++y) ProduceEdgeStrokeRow(run, y);
  for (int32_t y = 0; y < height; ++y) {
    ProduceColourRow(run, &rows->colour, y);
    if (!CountRow(progress)) return false;
  }
  for (int32_t y = 0; y < height; ++y) {
    ProduceBlendRow(run, y);
    if (!CountRow(progress)) return false;
  }
  return true;
}

int32_t ApplyCharcoal(const EffectRequest* request) {
  CharcoalRun run = {};
  run.source = request->source;
  run.destination = request->destination;
  RunProgress progress = ReadProgressRecord(request->callbackRecord);
  run.values = DeriveValues(request->params);

  BufferInfo info = {};
  buf32GetInfo(run.source, &info);
  run.width = info.width;
  run.height = info.height;
  run.rowSize = info.bytesPerPixel * info.width;
  progress.rowSize = run.rowSize;

  int32_t result = 0;
  uint8_t* scratch = nullptr;
  if (!ObtainWorkingStorage(&info, &run, &scratch)) {
    result = kErrOutOfMemory;
  } else {
    StageRows rows = {};
    LayOutScratch(&run, scratch, &rows);
    LockBuffers(&run);
    progress.progressTotal = 7 * static_cast<int64_t>(info.byteSize);
    SendNotice(&progress, kProgressBegin, progress.progressStart);
    progress.lastReported = progress.progressStart;
    progress.progressCounter = 0;
    if (!RunPasses(&run, &rows, &progress)) result = kErrCancelled;
    ReleaseWorkingStorage(&run, scratch);
  }
  if (result != 0) {
    SendErrorReport(EngineFailureReport(result));
  }
  SendNotice(&progress, kProgressEnd, progress.progressEnd);
  return result;
}

}  // namespace

CharcoalValues DeriveValues(const CharcoalParams* params) {
  // Out-of-range settings would leave the moving average without samples or
  // the blend outside a byte; the engine works on the nearest valid ones.
  const int32_t balance = ClampSetting(params->balance, kBalanceRange);
  const int32_t strokeLength = ClampSetting(params->strokeLength, kStrokeLengthRange);
  CharcoalValues values = {};
  values.toneThreshold = static_cast<uint8_t>(21 * balance + 20);
  values.strokeWindow = StrokeWindowOf(strokeLength);
  values.halfWindow = values.strokeWindow / 2;
  values.level = ClampSetting(params->level, kLevelRange);
  return values;
}

uint64_t ScratchBytes(int32_t width, int32_t halfWindow) {
  const uint64_t cells = static_cast<uint64_t>(width);
  const uint64_t sums = 2 * static_cast<uint64_t>(SmearRingRows(halfWindow)) * cells;
  // Tone rows, the plane row, both stroke rows and the greys, the kept
  // strokes, the triples and packed rows, the colour pass's source and
  // blended rows.
  return sums * sizeof(uint16_t) + 3 * cells + 4 * cells + 2 * cells + 4 * 3 * cells;
}

void LayOutScratch(const CharcoalRun* run, uint8_t* scratch, StageRows* rows) {
  const int32_t window = run->values.strokeWindow;
  const size_t width = static_cast<size_t>(run->width);
  const size_t ring = static_cast<size_t>(SmearRingRows(run->values.halfWindow)) * width;
  uint16_t* sums = reinterpret_cast<uint16_t*>(scratch);
  SetUpSmear(kAntiDiagonal, run->width, run->height, window, sums, &rows->diagonalStrokes.smear);
  SetUpSmear(kMainDiagonal, run->width, run->height, window, sums + ring, &rows->edgeStrokes.smear);
  rows->tones = reinterpret_cast<uint8_t*>(sums + 2 * ring);
  rows->plane = rows->tones + 3 * width;
  rows->diagonalStrokes.strokes = rows->plane + width;
  rows->edgeStrokes.strokes = rows->diagonalStrokes.strokes + width;
  rows->colour.greys = rows->edgeStrokes.strokes + width;
  rows->kept.cells[0] = rows->colour.greys + width;
  rows->kept.cells[1] = rows->kept.cells[0] + width;
  rows->kept.length = 0;
  rows->edgeStrokes.triples = rows->kept.cells[1] + width;
  rows->colour.packed = rows->edgeStrokes.triples + 3 * width;
  rows->colour.source = rows->colour.packed + 3 * width;
  rows->colour.blended = rows->colour.source + 3 * width;
}

bool CountRow(RunProgress* progress) {
  if (progress->pollEscape != 0 && z32IsEscPressed() != 0) return false;
  if (progress->callback == nullptr) return true;
  progress->progressCounter += progress->rowSize;
  double value = static_cast<double>(progress->progressCounter) /
                     static_cast<double>(progress->progressTotal) * progress->progressRange +
                 progress->progressStart;
  // The single-precision range can round past the 32-bit ends of the widest ranges.
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  int32_t position = static_cast<int32_t>(value);
  // Beyond 2^24 the single-precision range may also round past progressEnd
  // itself; a step never goes beyond the end of the host's range.
  const int32_t highest = progress->progressEnd > progress->progressStart ? progress->progressEnd
                                                                          : progress->progressStart;
  if (position > highest) position = highest;
  if (position > progress->lastReported) {
    progress->lastReported = position;
    SendNotice(progress, kProgressStep, position);
  }
  return true;
}

}  // namespace engine_internal

int32_t ApplyEffect(const EffectRequest* request) {
  // Only three-byte pixels are processed; every other format, 32 included,
  // is left alone without a report, as the host expects of unknown formats.
  if (request->pixelFormat != kPixelFormatRgb24) return 0;
  int32_t result = engine_internal::ApplyCharcoal(request);
  // Recorded again on purpose: the host sees each layer's report of a failure.
  if (result != 0) {
    SendErrorReport(EngineFailureReport(result));
  }
  return result;
}
