// The host's front-end dialogs: the thumbnail picker and the add-to-gallery dialog.
#pragma once

#include "host_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// record: twelve 32-bit words; 1 when the user picked an image.
int32_t HOSTCALL z32ShowPickDlg(void* record, void* owner);
// record: eleven 32-bit words; commit 1 from OK in add mode, 0 from Add.
int32_t HOSTCALL z32ShowAddDlg(void* record, void* owner, int32_t commit);

#ifdef __cplusplus
}
#endif
