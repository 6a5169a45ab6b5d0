#include "dialog_mode.h"

#include <stdio.h>

#include <string>

#include "host_request.h"
#include "messages.h"
#include "picture_window.h"
#include "standin_controls.h"

namespace {

void ShowDialogNotice(int32_t code, void* context) {
  DialogSession* session = static_cast<DialogSession*>(context);
  // Applied and Redo: the processed picture; Undo: the untouched one.
  BufferHandle shown = code == kNotifyUndo ? session->source : *session->destination;
  ShowInPictureWindow(session->pictureWindow, shown);
}

// The Esc key-down messages waiting at the front of the thread's queue.
void RemoveQueuedEscape(void) {
  MSG message;
  while (PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD) &&
         message.wParam == VK_ESCAPE) {
    PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE | PM_NOYIELD);
  }
}

// Esc held down while the plug-in polls, in the dialog's windows or the
// console. When it stops the run, the key is consumed here, so that the
// dialog does not also take it as Cancel once the run is over.
int32_t HOSTCALL ProbeDialogEscape(void) {
  const int held = (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
  if (held) RemoveQueuedEscape();
  return held || ProbeEscape();
}

}  // namespace

int OpenDialogSession(DialogSession* session, HostRun* run, const char* title, BufferHandle source,
                      const BufferHandle* destination) {
  *session = DialogSession{nullptr, source, destination};
  if (!z32tPrepareDialogHost()) {
    PrintError("cannot register the preview control or the common controls");
    return 0;
  }
  session->pictureWindow = OpenPictureWindow(title, source);
  if (session->pictureWindow == nullptr) {
    PrintError("cannot open the picture window");
    return 0;
  }
  c32tSetPictureWindow(session->pictureWindow);
  c32tShowMessageBoxes(1);
  feuitUseRealDialogs(1);
  c32tSetEscProbe(ProbeDialogEscape);
  run->dialogNotice = ShowDialogNotice;
  run->dialogContext = session;
  return 1;
}

void CloseDialogSession(DialogSession* session) {
  if (session->pictureWindow == nullptr) return;
  z32tReleasePreviewBuffers();
  feuitUseRealDialogs(0);
  c32tShowMessageBoxes(0);
  c32tSetPictureWindow(nullptr);
  ClosePictureWindow(session->pictureWindow);
  session->pictureWindow = nullptr;
}

void PrintDialogSettings(const CharcoalParams* params) {
  std::string line;
  for (const std::string& word : SettingWords(*params)) line += (line.empty() ? "" : " ") + word;
  PrintLine("%s", line.c_str());
}
