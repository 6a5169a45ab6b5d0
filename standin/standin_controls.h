// Test controls of the stand-in host libraries: extra exports that only the
// host program and the tests call. The module never imports these.
#pragma once

#include "host_records.h"
#include "z32clips.h"
#include "z32comm.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- z32base.dll -----------------------------------------------------------

// One call the module made into z32base, for sequence checks.
enum StandinBufferOp : int32_t {
  kOpGetInfo = 1,
  kOpAlloc = 2,
  kOpLock = 3,
  kOpUnlock = 4,
  kOpFree = 5,
  kOpLine = 6,
};
struct StandinBufferCall {
  int32_t op;           // StandinBufferOp
  BufferHandle handle;  // the handle concerned (for kOpAlloc: the new one, 0 on failure)
  int32_t argument;     // lock mode, row of buf32Line, 1 if GetInfo had a record
};

// Creates an image as the host would for a picture it opened (3 bytes a pixel,
// contents unspecified). Returns the handle, 0 on failure.
BufferHandle HOSTCALL z32tNewImage(int32_t width, int32_t height);
// Copies width x 3 bytes into or out of row y, bypassing the lock rules.
int32_t HOSTCALL z32tWriteRow(BufferHandle handle, int32_t y, const uint8_t* pixels);
int32_t HOSTCALL z32tReadRow(BufferHandle handle, int32_t y, uint8_t* pixels);

int32_t HOSTCALL z32tLiveBuffers(void);
int32_t HOSTCALL z32tLockedBuffers(void);
// Contract violations seen since the last reset; each is also printed to stderr.
int32_t HOSTCALL z32tViolations(void);
// Copies the text of violation index (0-based) into out; 0 when there is none.
int32_t HOSTCALL z32tViolationText(int32_t index, char* out, int32_t size);
// The Kth buf32Alloc from now fails (1 = the next one); 0 disarms.
void HOSTCALL z32tFailAllocAt(int32_t k);
// Calls recorded since the last reset.
int32_t HOSTCALL z32tCallCount(void);
int32_t HOSTCALL z32tCall(int32_t index, StandinBufferCall* out);
// Word 0 of the record disp32GetDevInfo fills (1 until set; 3 asks the dialog
// to repaint its previews on activation).
void HOSTCALL z32tSetDisplayKind(int32_t kind);
// Nonzero: the lean mode of a real editor's library: no checks of pixel
// access, guards or resting pixels (handles, locks and leaks are still checked).
void HOSTCALL z32tSetLean(int32_t on);
// Nonzero: buffers made from now on keep each row in two halves far apart,
// so that address arithmetic from one pixel to another lands off the image.
void HOSTCALL z32tSplitRows(int32_t on);
// buf32PointAddr calls since the last reset.
int64_t HOSTCALL z32tPointAddrCalls(void);
// Counters, the call log, the preview log, the allocation failure and the
// display kind start afresh; live buffers, the lean mode and the row layout stay.
void HOSTCALL z32tResetLog(void);

// The preview control (window class "PicClass", built into z32base.dll).
// Registers the class for every module of the process and initialises the
// trackbar and up-down classes; 1 on success, and again when already done.
int32_t HOSTCALL z32tPrepareDialogHost(void);
// Frees every image handed over to a result pane (a PicClass control whose
// text is not "1") that is still live; returns how many it freed.
int32_t HOSTCALL z32tReleasePreviewBuffers(void);
// One entry per WM_USER+1 a PicClass control received, until z32tResetLog:
// out4 = control ID, image handle given, display word given, handle of the
// display copy made (0 when the image was refused).
int32_t HOSTCALL z32tPreviewImageCount(void);
int32_t HOSTCALL z32tPreviewImage(int32_t index, int32_t* out4);

// ---- z32comm.dll -----------------------------------------------------------

int32_t HOSTCALL c32tErrorCount(void);
// Copies the six numbers of report index into out[6]; 0 when there is none.
int32_t HOSTCALL c32tError(int32_t index, int32_t* out);
// z32IsEscPressed answers nonzero at its Kth poll from now (and after); 0 never.
void HOSTCALL c32tPressEscAtPoll(int32_t k);
int32_t HOSTCALL c32tEscPolls(void);
// A host's own Esc probe (keyboard, Ctrl+C), asked at every poll when set.
typedef int32_t(HOSTCALL* StandinEscProbe)(void);
void HOSTCALL c32tSetEscProbe(StandinEscProbe probe);
// Message boxes shown and window placements asked for.
int32_t HOSTCALL c32tMessageBoxCount(void);
int32_t HOSTCALL c32tMessageBox(int32_t index, MessageBoxRecord* out, char* text, int32_t size);
int32_t HOSTCALL c32tMoveWindowCount(void);
int32_t HOSTCALL c32tMoveWindowPlacement(int32_t index);
// Contract violations seen since the last reset (each also printed to stderr).
int32_t HOSTCALL c32tViolations(void);
// Nonzero: every error report is also printed to stderr (as is the case when
// the environment variable STANDIN_TRACE_ERRORS is set and not 0).
void HOSTCALL c32tTraceErrors(int32_t on);
// The host's picture window (an HWND; null for none): z32MoveWindow places
// the dialog over it, else on the screen's work area.
void HOSTCALL c32tSetPictureWindow(void* window);
// Nonzero: c32ShowMb also shows a real message box (caption "Charcoal",
// warning icon, OK, owned by the active window). For the host program.
void HOSTCALL c32tShowMessageBoxes(int32_t on);
// Clears the logs and the Esc script; the probe, the trace setting, the
// picture window and the message-box setting stay.
void HOSTCALL c32tReset(void);

// ---- z32feui.dll -----------------------------------------------------------

// Scripted answers: the picker's result and the two words it writes through
// the record's output pointers; the add dialog's result.
void HOSTCALL feuitScriptPick(int32_t result, BufferHandle chosen, int32_t displayWord);
void HOSTCALL feuitScriptAdd(int32_t result);
int32_t HOSTCALL feuitPickCount(void);
int32_t HOSTCALL feuitPickRecord(int32_t index, int32_t* words12);
int32_t HOSTCALL feuitAddCount(void);
// words11 receives the record, *commit the third argument.
int32_t HOSTCALL feuitAddRecord(int32_t index, int32_t* words11, int32_t* commit);
// Copies of what the add record's words 1 (style name) and 2 (settings)
// pointed at when the call was made.
int32_t HOSTCALL feuitAddStyleName(int32_t index, char* out, int32_t size);
int32_t HOSTCALL feuitAddParams(int32_t index, CharcoalParams* out);
// Nonzero: both dialogs are shown to a person instead of answering the
// script (the host program). The picker lists the source preview's picture
// (pass-through word 6) and every frame, and gives as display word the
// choice's place in its list (0 the picture, N frame N); the add dialog
// shows the style name and the image of record word 0 and answers 1 Add,
// 2 Don't add, 0 Cancel. The records are kept either way.
void HOSTCALL feuitUseRealDialogs(int32_t on);
int32_t HOSTCALL feuitViolations(void);
// Clears the records and the scripts (picker: 0, nothing picked; add: 1);
// the real-dialog setting stays.
void HOSTCALL feuitReset(void);

// ---- z32Clips.dll ----------------------------------------------------------

int32_t HOSTCALL clipstLiveLists(void);
int32_t HOSTCALL clipstActionCount(void);
// Copies the action code and the attribute record of call index.
int32_t HOSTCALL clipstAction(int32_t index, int32_t* action, ClipAttributeRecord* record);
// The record each list created from now starts with (what action 2 reports
// until action 1 changes it).
void HOSTCALL clipstSetInitialRecord(const ClipAttributeRecord* record);
int32_t HOSTCALL clipstViolations(void);
// Clears the action log and the violations and restores the initial record;
// live lists stay.
void HOSTCALL clipstReset(void);

#ifdef __cplusplus
}
#endif
