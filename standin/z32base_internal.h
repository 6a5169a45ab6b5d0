// What the host's own parts built into z32base (the preview control) use.
// None of it enters the module's call log, counts towards an armed
// allocation failure or is the module's doing; live buffers count as usual.
#pragma once

#include "host_records.h"

BufferHandle BaseImageCreate(int32_t width, int32_t height);
// 1 and the size when handle names a live buffer; 0 otherwise.
int32_t BaseImageSize(BufferHandle handle, int32_t* width, int32_t* height);
// Frees a live, unlocked buffer; 1 when freed.
int32_t BaseImageFree(BufferHandle handle);
// One contract violation, in z32base's own log.
void BaseViolationAdd(const char* text);
// One entry of the preview log (z32tPreviewImage).
void BasePreviewImageAdd(int32_t controlId, BufferHandle image, int32_t displayWord,
                         BufferHandle displayCopy);
