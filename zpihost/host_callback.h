// The host's side of one z32zPiAction call: the callback that answers the
// frame queries and turns progress notices into a bar on stderr, the trace
// of everything the plug-in sends, and the Esc probe behind z32IsEscPressed.
#pragma once

#include <stdint.h>

#include "../host/host_records.h"

// What the callback needs to know about a run. Queries pass the address of
// their answer as data, so the callback finds the run through BeginHostRun
// rather than through userData.
struct HostRun {
  int32_t frameCount;             // 1 for a single picture
  const BufferHandle* frameSources;  // frameCount handles
  BufferHandle* frameDestinations;   // frameCount variables holding 0 before the run
  uintptr_t userData;             // what notices should carry as data
  int trace;                      // print every notice, query and error report
  int showProgress;               // draw the progress bar on stderr
  void (*progressSink)(int percent);  // when set, given each new percentage instead
  const char* label;              // printed before the bar (the input's name)
  int32_t progressStart;          // the whole run's range, for the bar
  int32_t progressEnd;
  int barPercent;                 // last percentage drawn; -1 before the first
  int finalPending;               // the end notice of the whole range, drawn
                                  // by EndHostRun only when the run succeeded
  uint64_t barDrawnAt;            // GetTickCount64 of the last drawing
  int32_t errorsTraced;           // error reports already printed
  // Called with the dialog's notices (kNotifyApplied, kNotifyUndo,
  // kNotifyRedo) when set; context is the caller's.
  void (*dialogNotice)(int32_t code, void* context);
  void* dialogContext;
};

int32_t HOSTCALL AnswerHostCallback(int32_t code, int32_t value, int32_t reserved, uintptr_t data);

// The run the callback answers for, from before z32zPiAction until after.
void BeginHostRun(HostRun* run);
// Prints what the trace has not shown yet and ends the bar's line; the bar
// reaches its end only when the run succeeded.
void EndHostRun(HostRun* run, int succeeded);
// Prints the stand-in's error reports that the trace has not shown yet.
void TraceNewErrorReports(HostRun* run);

// Watches the console for Esc and Ctrl+C from now on; the stand-in's
// z32IsEscPressed asks ProbeEscape at every poll. Stop gives the console
// its input mode back; Ctrl+C stays noted (not fatal) until the program ends.
void StartEscapeWatch(void);
void StopEscapeWatch(void);
// 1 once Esc or Ctrl+C has been seen, whether or not the plug-in polled.
int32_t HOSTCALL ProbeEscape(void);
