// The host's clip lists, used for multi-frame thumbnails.
#pragma once

#include "host_records.h"

enum ClipListAction : int32_t {
  kClipApplyAttributes = 1,
  kClipReadAttributes = 2,  // fills an 84-byte attribute record
};

#ifdef __cplusplus
extern "C" {
#endif

int32_t HOSTCALL z32CreateIIO(int32_t zero);
int32_t HOSTCALL z32IIOAction(int32_t clipList, int32_t action, int32_t zero, void* record);
int32_t HOSTCALL z32DestroyIIO(int32_t clipList);

#ifdef __cplusplus
}
#endif
