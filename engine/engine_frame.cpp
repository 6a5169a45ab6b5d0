// The engine frame: dispatch by pixel format, working storage, the order of
// the seven passes, progress and Esc after every counted row, release.
// Reads the source (locked for reading), writes only the destination; the two
// work buffers and the row buffer live for one call. Returns 0 or an error
// code, reported before it returns.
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

// Host buffers first, then the row buffer; on failure gives back what it got.
bool ObtainWorkingStorage(const BufferInfo* info, CharcoalRun* run) {
  run->strokeBuffer = 0;
  run->maskBuffer = 0;
  run->rowBuffer = nullptr;
  buf32Alloc(&run->strokeBuffer, info->hostWord8, info->width, info->height, info->hostWord0, 0);
  if (run->strokeBuffer != 0) {
    buf32Alloc(&run->maskBuffer, info->hostWord8, info->width, info->height, info->hostWord0, 0);
  }
  if (run->maskBuffer != 0) {
    run->rowBuffer = static_cast<uint8_t*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(run->rowSize)));
  }
  if (run->rowBuffer != nullptr) return true;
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
}

bool RunPasses(CharcoalRun* run) {
  return RunTonePass(run) && RunThresholdPass(run) && RunDiagonalStrokePass(run) &&
         RunEdgeMapPass(run) && RunEdgeStrokePass(run) && RunColourPass(run) &&
         RunLevelBlendPass(run);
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
