// The engine's call, ApplyEffect, and the record the driver hands it; the
// record stays inside the module, which links the engine in, so its layout
// is the compiler's. With SendErrorReport, which every layer of the module
// reports through, these are all the engine exports: the rest is its own, in
// engine_internal.
#pragma once

#include "error_reports.h"
#include "host_records.h"
#include "z32comm.h"

struct EffectRequest {
  BufferHandle source;
  BufferHandle destination;      // already allocated with the source's geometry
  const CharcoalParams* params;  // never null
  int32_t pixelFormat;
  int32_t requestTag;                  // the host's word, not read by the engine
  HostCallbackRecord* callbackRecord;  // never null
};

// Runs the effect the request's pixel format asks for; 0 or an error code
// (already reported to the host).
int32_t ApplyEffect(const EffectRequest* request);

// One of the module's reports (error_reports.h), as the host records it.
inline void SendErrorReport(const ErrorReport& report) {
  c32SetDLLErrInfo(0, report.code, 0, report.origin, report.detail1, report.detail2);
}
