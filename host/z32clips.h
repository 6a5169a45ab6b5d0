// The host's clip lists, used for multi-frame thumbnails.
#pragma once

#include "host_records.h"

enum ClipListAction : int32_t {
  kClipApplyAttributes = 1,
  kClipReadAttributes = 2,
};

// A clip list's attributes: action 2 fills the record, action 1 applies it.
enum { kClipRecordWords = 21 };
struct ClipAttributeRecord {
  int32_t words[kClipRecordWords];
};
static_assert(sizeof(ClipAttributeRecord) == 84, "ClipAttributeRecord size");

// The words the module sets for the thumbnail picker's frame clips, by byte
// offset into the record; their meaning is the host's.
struct ClipAttribute {
  int32_t offset;
  int32_t value;
};
constexpr ClipAttribute kFrameClipAttributes[] = {{32, 528}, {40, 1},  {48, 1},
                                                  {60, 64},  {64, 64}, {72, 0}};

#ifdef __cplusplus
extern "C" {
#endif

int32_t HOSTCALL z32CreateIIO(int32_t zero);
int32_t HOSTCALL z32IIOAction(int32_t clipList, int32_t action, int32_t zero,
                              ClipAttributeRecord* record);
int32_t HOSTCALL z32DestroyIIO(int32_t clipList);

#ifdef __cplusplus
}
#endif
