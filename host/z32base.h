// The host's image buffer library. All image memory belongs to it; the module
// reaches pixels only through these calls.
#pragma once

#include "host_records.h"

enum BufferLockMode : int32_t {
  kLockSource = 1,       // read
  kLockDestination = 2,  // written
  kLockWork = 3,         // read and written
};

enum { kLineWrite = 2 };  // buf32Line: copy a row into the buffer

// The record disp32GetDevInfo fills: 260 bytes, of which the module reads
// only word 0, the display kind.
enum DisplayKind : int32_t {
  kDisplayKindRepaint = 3,  // the dialog repaints its previews on activation
};
enum { kDisplayRecordBytes = 260 };
struct DisplayRecord {
  int32_t kind;
  int32_t hostWords[kDisplayRecordBytes / 4 - 1];
};
static_assert(sizeof(DisplayRecord) == kDisplayRecordBytes, "DisplayRecord size");
static_assert(offsetof(DisplayRecord, kind) == 0, "kind");

#ifdef __cplusplus
extern "C" {
#endif

// With a record: fills it. With null: nonzero when the handle names a live buffer.
HOST_IMPORT int32_t HOSTCALL buf32GetInfo(BufferHandle handle, BufferInfo* info);
// Allocates like an image given that image's hostWord8, width, height, hostWord0
// and 0. Nonzero and the new handle in *handle on success; 0, *handle untouched.
HOST_IMPORT int32_t HOSTCALL buf32Alloc(BufferHandle* handle, int32_t word8, int32_t width,
                                        int32_t height, int32_t word0, int32_t zero);
HOST_IMPORT int32_t HOSTCALL buf32Lock(BufferHandle handle, int32_t mode, int32_t* lockWord);
HOST_IMPORT int32_t HOSTCALL buf32Unlock(BufferHandle handle);
HOST_IMPORT int32_t HOSTCALL buf32Free(BufferHandle handle);
// Address of byte 0 of pixel (x, y) of a locked buffer.
HOST_IMPORT uint8_t* HOSTCALL buf32PointAddr(BufferHandle handle, int32_t x, int32_t y);
// With kLineWrite: copies bytes-per-pixel x width bytes from data into row y.
HOST_IMPORT int32_t HOSTCALL buf32Line(BufferHandle handle, int32_t y, int32_t mode,
                                       const void* data);
HOST_IMPORT int32_t HOSTCALL disp32GetDevInfo(DisplayRecord* record);

#ifdef __cplusplus
}
#endif
