// The engine frame: dispatch by pixel format, working storage, the scheduler
// of the seven passes' stages with progress and Esc after every counted row,
// release. Reads the source (locked for reading), writes only the
// destination; the two work buffers, the row buffer and the engine's rows
// live for one call. Returns 0 or an error code, reported before it returns.
#include <windows.h>

#include <limits.h>

#include "../host/z32comm.h"
#include "charcoal_settings.h"
#include "engine_internal.h"

namespace {

enum { kEngineDetail1 = 9, kEngineDetail2 = 1 };

void SendNotice(const CharcoalRun* run, int32_t code, int32_t value) {
  if (run->callback != nullptr) run->callback(code, value, 0, run->record->userData);
}

void ReadProgressRecord(const HostCallbackRecord* record, CharcoalRun* run) {
  run->record = record;
  run->pollEscape = record->pollEscape;
  run->callback = record->callback;
  run->progressStart = record->progressStart;
  run->progressEnd = record->progressEnd;
  run->progressRange =
      static_cast<float>(static_cast<int64_t>(run->progressEnd) - run->progressStart);
}

// Host buffers first, then the row buffer and the engine's rows; on failure
// gives back what it got.
bool ObtainWorkingStorage(const BufferInfo* info, CharcoalRun* run) {
  run->strokeBuffer = 0;
  run->maskBuffer = 0;
  run->rowBuffer = nullptr;
  run->scratch = nullptr;
  buf32Alloc(&run->strokeBuffer, info->hostWord8, info->width, info->height, info->hostWord0, 0);
  if (run->strokeBuffer != 0) {
    buf32Alloc(&run->maskBuffer, info->hostWord8, info->width, info->height, info->hostWord0, 0);
  }
  if (run->maskBuffer != 0) {
    run->rowBuffer = static_cast<uint8_t*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(run->rowSize)));
  }
  // Rows of a picture wide enough that they would not fit the address space
  // are out of memory like any other, not a size wrapped in 32 bits.
  const uint64_t scratchBytes = ScratchBytes(run);
  if (run->rowBuffer != nullptr && scratchBytes <= SIZE_MAX) {
    run->scratch = static_cast<uint8_t*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(scratchBytes)));
  }
  if (run->scratch != nullptr) {
    LayOutScratch(run, run->scratch);
    return true;
  }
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

void ReleaseWorkingStorage(const CharcoalRun* run) {
  buf32Unlock(run->source);
  buf32Unlock(run->destination);
  buf32Unlock(run->strokeBuffer);
  buf32Unlock(run->maskBuffer);
  buf32Free(run->strokeBuffer);
  buf32Free(run->maskBuffer);
  GlobalFree(run->rowBuffer);
  GlobalFree(run->scratch);
}

uint8_t* ToneRow(const CharcoalRun* run, int32_t y) {
  return run->toneRows + static_cast<size_t>(y % 3) * run->width;
}

// Edge row r from the tones around it, binarised into the main-diagonal smear.
void FeedEdgeRow(CharcoalRun* run, int32_t r) {
  const int32_t up = r == 0 ? 0 : r - 1;
  const int32_t down = r == run->height - 1 ? r : r + 1;
  ProduceEdgeRow(run, ToneRow(run, up), ToneRow(run, r), ToneRow(run, down), run->planeRow);
  BinariseEdgeRow(run->planeRow, run->width);
  SmearAddRow(&run->mainSmear, r, run->planeRow);
}

// Both stroke planes of row r: the edge strokes into strokeBuffer as a row
// of triples, and the greys of both packed into maskBuffer.
void EmitStrokeRow(CharcoalRun* run, int32_t r) {
  SmearRow(&run->antiSmear, r, run->diagonalRow);
  SmearRow(&run->mainSmear, r, run->edgeRow);
  SpreadTriples(run->edgeRow, run->width, run->tripleRow);
  buf32Line(run->strokeBuffer, r, kLineWrite, run->tripleRow);
  GreyOfStrokes(run->diagonalRow, run->edgeRow, run->width, run->greys);
  PackGreyRow(run, r, run->greys);
}

// Pass 1, and with its rows at hand what passes 2 to 5 need from them: the
// mask, the edge row one behind (it needs the row below), and both stroke
// planes 2H rows further behind (a window reaches 2H rows down).
bool RunToneRows(CharcoalRun* run) {
  int32_t nextStrokeRow = 0;
  for (int32_t y = 0; y < run->height; ++y) {
    uint8_t* tones = ToneRow(run, y);
    ProduceToneRow(run, y, tones);
    ProduceMaskRow(run, tones, run->planeRow);
    SmearAddRow(&run->antiSmear, y, run->planeRow);
    if (y >= 1) FeedEdgeRow(run, y - 1);
    const bool last = y == run->height - 1;
    if (last) FeedEdgeRow(run, y);
    const int32_t ready = last ? run->height : y - 2 * run->halfWindow;
    for (; nextStrokeRow < ready; ++nextStrokeRow) EmitStrokeRow(run, nextStrokeRow);
    if (!CountRow(run)) return false;
  }
  return true;
}

// The scheduler: where each stage runs and where the 7 x height counted rows
// fall. The destination changes exactly where the seven passes, one after
// the other, would change it.
bool RunPasses(CharcoalRun* run) {
  const int32_t height = run->height;
  if (!RunToneRows(run)) return false;
  // Threshold, diagonal strokes, edge map: their work was done with the tone
  // rows and none of it shows in the destination; their counted rows remain.
  for (int32_t row = 0; row < 3 * height; ++row) {
    if (!CountRow(run)) return false;
  }
  // Edge strokes: counted diagonals from column 0, then those from row 0.
  for (int32_t y0 = 0; y0 < height; ++y0) {
    ProduceEdgeStrokeDiagonal(run, y0);
    if (!CountRow(run)) return false;
  }
  // The diagonals from row 0 all land before the next counted row: copied
  // row by row, the same pixels in an order kinder to the caches.
  for (int32_t y = 0; y < height; ++y) ProduceEdgeStrokeRow(run, y);
  for (int32_t y = 0; y < height; ++y) {
    ProduceColourRow(run, y);
    if (!CountRow(run)) return false;
  }
  for (int32_t y = 0; y < height; ++y) {
    ProduceBlendRow(run, y);
    if (!CountRow(run)) return false;
  }
  return true;
}

int32_t ApplyCharcoal(const EffectRequest* request) {
  CharcoalRun run = {};
  run.source = request->source;
  run.destination = request->destination;
  ReadProgressRecord(request->callbackRecord, &run);
  DeriveValues(request->params, &run);

  BufferInfo info = {};
  buf32GetInfo(run.source, &info);
  run.width = info.width;
  run.height = info.height;
  run.rowSize = info.bytesPerPixel * info.width;

  if (!ObtainWorkingStorage(&info, &run)) {
    run.result = kErrOutOfMemory;
  } else {
    LockBuffers(&run);
    run.progressTotal = 7 * static_cast<int64_t>(info.byteSize);
    SendNotice(&run, kProgressBegin, run.progressStart);
    run.lastReported = run.progressStart;
    run.progressCounter = 0;
    if (!RunPasses(&run)) run.result = kErrCancelled;
    ReleaseWorkingStorage(&run);
  }
  if (run.result != 0) {
    c32SetDLLErrInfo(0, run.result, 0, kOriginEngine, kEngineDetail1, kEngineDetail2);
  }
  SendNotice(&run, kProgressEnd, run.progressEnd);
  return run.result;
}

}  // namespace

void DeriveValues(const CharcoalParams* params, CharcoalRun* run) {
  // Out-of-range settings would leave the moving average without samples or
  // the blend outside a byte; the engine works on the nearest valid ones.
  int32_t balance = ClampSetting(params->balance, kBalanceRange);
  int32_t strokeLength = ClampSetting(params->strokeLength, kStrokeLengthRange);
  run->toneThreshold = static_cast<uint8_t>(21 * balance + 20);
  run->strokeWindow = 2 * strokeLength - 1;
  run->halfWindow = run->strokeWindow / 2;
  run->level = ClampSetting(params->level, kLevelRange);
}

uint64_t ScratchBytes(const CharcoalRun* run) {
  const uint64_t width = static_cast<uint64_t>(run->width);
  const uint64_t sums = 2 * static_cast<uint64_t>(SmearRingRows(run->halfWindow)) * width;
  // Tone rows, the plane row, both stroke rows and the greys, the kept
  // strokes, the triples and packed rows, the colour pass's source and
  // blended rows.
  return sums * sizeof(uint16_t) + 3 * width + 4 * width + 2 * width + 4 * 3 * width;
}

void LayOutScratch(CharcoalRun* run, uint8_t* scratch) {
  const size_t width = static_cast<size_t>(run->width);
  const size_t ring = static_cast<size_t>(SmearRingRows(run->halfWindow)) * width;
  uint16_t* sums = reinterpret_cast<uint16_t*>(scratch);
  SetUpSmear(run, kAntiDiagonal, sums, &run->antiSmear);
  SetUpSmear(run, kMainDiagonal, sums + ring, &run->mainSmear);
  run->toneRows = reinterpret_cast<uint8_t*>(sums + 2 * ring);
  run->planeRow = run->toneRows + 3 * width;
  run->diagonalRow = run->planeRow + width;
  run->edgeRow = run->diagonalRow + width;
  run->greys = run->edgeRow + width;
  run->keptStrokes[0] = run->greys + width;
  run->keptStrokes[1] = run->keptStrokes[0] + width;
  run->tripleRow = run->keptStrokes[1] + width;
  run->packedRow = run->tripleRow + 3 * width;
  run->colourSource = run->packedRow + 3 * width;
  run->blendRow = run->colourSource + 3 * width;
}

bool CountRow(CharcoalRun* run) {
  if (run->pollEscape != 0 && z32IsEscPressed() != 0) return false;
  if (run->callback == nullptr) return true;
  run->progressCounter += run->rowSize;
  double value = static_cast<double>(run->progressCounter) /
                     static_cast<double>(run->progressTotal) * run->progressRange +
                 run->progressStart;
  // The single-precision range can round past the 32-bit ends of the widest ranges.
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  int32_t position = static_cast<int32_t>(value);
  // Beyond 2^24 the single-precision range may also round past progressEnd
  // itself; a step never goes beyond the end of the host's range.
  const int32_t highest =
      run->progressEnd > run->progressStart ? run->progressEnd : run->progressStart;
  if (position > highest) position = highest;
  if (position > run->lastReported) {
    run->lastReported = position;
    SendNotice(run, kProgressStep, position);
  }
  return true;
}

int32_t ApplyEffect(const EffectRequest* request) {
  // Only three-byte pixels are processed; every other format, 32 included,
  // is left alone without a report, as the host expects of unknown formats.
  if (request->pixelFormat != kPixelFormatRgb24) return 0;
  int32_t result = ApplyCharcoal(request);
  if (result != 0) {
    c32SetDLLErrInfo(0, result, 0, kOriginEngine, kEngineDetail1, kEngineDetail2);
  }
  return result;
}
