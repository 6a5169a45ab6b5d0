// zpihost --dialog: the settings dialog over a picture window, as the
// editor runs it. The session wraps one z32zPiAction call: it opens the
// picture window (the dialog's owner), makes the stand-ins show real message
// boxes, picker and add dialog, shows the processed or the untouched picture
// at the dialog's notices, and afterwards frees what the previews were
// handed and closes the window, so that the stand-in's final check holds.
#pragma once

#include <windows.h>

#include "host_callback.h"
#include "host_records.h"

struct DialogSession {
  HWND pictureWindow;               // the dialog's owner; null outside dialog mode
  BufferHandle source;              // the picture (the first frame's source)
  const BufferHandle* destination;  // where the processed picture will be
};

// Before the action: opens the window over source and hooks the session's
// notices into run. 0 with a message printed when the window cannot open.
int OpenDialogSession(DialogSession* session, HostRun* run, const char* title, BufferHandle source,
                      const BufferHandle* destination);
// After the action: previews' buffers freed, stand-ins back to scripts,
// window closed.
void CloseDialogSession(DialogSession* session);
// The options that repeat the chosen settings without the dialog, on stdout.
void PrintDialogSettings(const CharcoalParams* params);
