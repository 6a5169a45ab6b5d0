// The host's common services: error reports, message boxes, the Esc test,
// window placement and path splitting.
#pragma once

#include "host_records.h"

// Built by the settings dialog's validation; eleven 32-bit words.
struct MessageBoxRecord {
  int32_t words0to2[3];
  const char* text;
  int32_t style;
  int32_t stringId;
  int32_t words6to10[5];
};
HOST_LAYOUT_CHECK(sizeof(MessageBoxRecord) == 44);
HOST_LAYOUT_CHECK(offsetof(MessageBoxRecord, text) == 12);
HOST_LAYOUT_CHECK(offsetof(MessageBoxRecord, stringId) == 20);

// z32MoveWindow's placement codes: where the host puts the dialog window.
enum WindowPlacement : int32_t {
  kPlacementAtStart = 1,  // the settings dialog, at the end of its start
  kPlacementCompact = 5,  // the compact bar, after the switch to it
};

#ifdef __cplusplus
extern "C" {
#endif

// Records an error report: (0, code, 0, origin, detail1, detail2).
int32_t HOSTCALL c32SetDLLErrInfo(int32_t zero1, int32_t code, int32_t zero2, int32_t origin,
                                  int32_t detail1, int32_t detail2);
// Nonzero when the user has pressed Esc.
int32_t HOSTCALL z32IsEscPressed(void);
int32_t HOSTCALL c32ShowMb(MessageBoxRecord* record);
// placement: a WindowPlacement; the second argument is always -1.
int32_t HOSTCALL z32MoveWindow(void* window, int32_t minusOne, int32_t placement);
// Writes the directory part of path, ending with a separator, into out.
int32_t HOSTCALL zfdSplitPathname(char* path, int32_t zero, char* out);

#ifdef __cplusplus
}
#endif
