// Stand-in for the host's common services. Error reports, message boxes and
// window placements are recorded for the tests; placements also move the
// window (over the host's picture window, once the host program names one),
// and message boxes are shown once the host program asks for it. The Esc
// test follows a script and, when the host program sets one, its own probe.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <string>
#include <vector>

#include "comm_window_services.h"
#include "standin_controls.h"
#include "standin_report.h"
#include "z32comm.h"

namespace {

enum { kErrorWords = 6 };
const int32_t kMessageBoxClosed = 1;

// The text is copied because the record holds just a pointer to the caller's string, which may be
// gone when a test reads it back.
struct ShownMessageBox {
  MessageBoxRecord record;
  std::string text;
};

// The one instance is a global, so members without an initializer start at zero: no script, no
// probe, no picture window and no boxes shown.
struct CommState {
  std::vector<std::array<int32_t, kErrorWords>> errors;
  int32_t escPressAt;  // 0: the script never presses
  int32_t escPollsSinceScript;
  int32_t escPolls;
  StandinEscProbe escProbe;
  std::vector<ShownMessageBox> messageBoxes;
  std::vector<int32_t> placements;
  int32_t traceErrors = -1;  // -1: not decided yet, the environment decides
  StandinViolationLog violations = {"z32comm", 0, {}};
  void* pictureWindow;
  int32_t showMessageBoxes;
};

CommState gComm;

// The environment is read at the first report and the answer is cached, so later changes to the
// variable have no effect. Unset, empty and "0" mean off; other values mean on.
bool TracingErrors() {
  if (gComm.traceErrors < 0) {
    const char* setting = getenv("STANDIN_TRACE_ERRORS");
    gComm.traceErrors = setting != nullptr && *setting != '\0' && strcmp(setting, "0") != 0;
  }
  return gComm.traceErrors != 0;
}

}  // namespace

extern "C" {

int32_t HOSTCALL c32SetDLLErrInfo(int32_t zero1, int32_t code, int32_t zero2, int32_t origin,
                                  int32_t detail1, int32_t detail2) {
  // Stored before the check, so a malformed report is logged as a violation and still counts in
  // c32tErrorCount.
  gComm.errors.push_back({zero1, code, zero2, origin, detail1, detail2});
  if (zero1 != 0 || zero2 != 0) {
    ViolationLogAdd(&gComm.violations,
                    "c32SetDLLErrInfo(%d, %d, %d, %d, %d, %d): 1st and 3rd arguments must be 0",
                    zero1, code, zero2, origin, detail1, detail2);
  }
  if (TracingErrors()) {
    fprintf(stderr, "standin z32comm: error report %d, origin %d, details %d, %d\n", code, origin,
            detail1, detail2);
    fflush(stderr);
  }
  return 1;
}

int32_t HOSTCALL z32IsEscPressed(void) {
  ++gComm.escPolls;
  int32_t pressed = 0;
  // The counter moves only while a script is armed. With escPressAt at 3, polls 1 and 2 give 0,
  // and poll 3 and those after it give 1 until the script is changed or reset.
  if (gComm.escPressAt > 0 && ++gComm.escPollsSinceScript >= gComm.escPressAt) pressed = 1;
  // The probe is asked at each poll, whatever the script says, and can add a press but not take
  // one away.
  if (gComm.escProbe != nullptr && gComm.escProbe() != 0) pressed = 1;
  return pressed;
}

int32_t HOSTCALL c32ShowMb(MessageBoxRecord* record) {
  if (record == nullptr) {
    ViolationLogAdd(&gComm.violations, "c32ShowMb: no record");
    return 0;
  }
  if (record->text == nullptr) ViolationLogAdd(&gComm.violations, "c32ShowMb: no message text");
  // A missing text is stored as an empty string; the box still counts and is answered as closed.
  gComm.messageBoxes.push_back({*record, record->text != nullptr ? record->text : ""});
  if (gComm.showMessageBoxes) CommShowMessageBox(gComm.messageBoxes.back().text.c_str());
  return kMessageBoxClosed;
}

int32_t HOSTCALL z32MoveWindow(void* window, int32_t minusOne, int32_t placement) {
  gComm.placements.push_back(placement);
  if (window == nullptr || minusOne != -1 ||
      (placement != kPlacementAtStart && placement != kPlacementCompact)) {
    ViolationLogAdd(&gComm.violations,
                    "z32MoveWindow(%p, %d, %d): wants a window, -1 and placement 1 or 5", window,
                    minusOne, placement);
  }
  // Runs after a violation as well, with the arguments as they came; logging does not stop the
  // call.
  CommPlaceWindow(window, placement, gComm.pictureWindow);
  return 1;
}

// Writes the directory part with its last separator: "C:\art\a.bmp" gives "C:\art\" (directory is
// 7), and "a.bmp" gives an empty string. No size is passed, so out must have room for the
// directory part and a terminator.
int32_t HOSTCALL zfdSplitPathname(char* path, int32_t zero, char* out) {
  if (path == nullptr || out == nullptr) {
    ViolationLogAdd(&gComm.violations, "zfdSplitPathname: path or output missing");
    return 0;
  }
  if (zero != 0) {
    ViolationLogAdd(&gComm.violations, "zfdSplitPathname(\"%s\", %d): 2nd argument is not 0", path,
                    zero);
  }
  size_t directory = 0;  // length of the directory part, separator included
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/') directory = i + 1;
  }
  // With one shared buffer this cuts the path short in place, which is why the scan has to be
  // finished before the terminator is written.
  memmove(out, path, directory);  // path and out may be one buffer
  out[directory] = '\0';
  return 1;
}

// ---- test controls ----------------------------------------------------------

int32_t HOSTCALL c32tErrorCount(void) { return static_cast<int32_t>(gComm.errors.size()); }

int32_t HOSTCALL c32tError(int32_t index, int32_t* out) {
  if (index < 0 || static_cast<size_t>(index) >= gComm.errors.size() || out == nullptr) return 0;
  memcpy(out, gComm.errors[index].data(), sizeof(int32_t) * kErrorWords);
  return 1;
}

// k counts from this call, because the script's own counter restarts; escPolls runs on. Zero or a
// negative k disarms the script.
void HOSTCALL c32tPressEscAtPoll(int32_t k) {
  gComm.escPressAt = k > 0 ? k : 0;
  gComm.escPollsSinceScript = 0;
}

int32_t HOSTCALL c32tEscPolls(void) { return gComm.escPolls; }

void HOSTCALL c32tSetEscProbe(StandinEscProbe probe) { gComm.escProbe = probe; }

int32_t HOSTCALL c32tMessageBoxCount(void) {
  return static_cast<int32_t>(gComm.messageBoxes.size());
}

// The text pointer inside out is still the caller's original and may be stale; read the message
// through the text buffer instead.
int32_t HOSTCALL c32tMessageBox(int32_t index, MessageBoxRecord* out, char* text, int32_t size) {
  if (index < 0 || static_cast<size_t>(index) >= gComm.messageBoxes.size()) return 0;
  const ShownMessageBox& shown = gComm.messageBoxes[index];
  if (out != nullptr) *out = shown.record;
  if (text != nullptr) CopyText(shown.text.c_str(), text, size);
  return 1;
}

int32_t HOSTCALL c32tMoveWindowCount(void) { return static_cast<int32_t>(gComm.placements.size()); }

// Returns 0 for a bad index, but placements are stored unchecked, so a recorded 0 looks the same.
// Compare the index with c32tMoveWindowCount to tell them apart.
int32_t HOSTCALL c32tMoveWindowPlacement(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= gComm.placements.size()) return 0;
  return gComm.placements[index];
}

int32_t HOSTCALL c32tViolations(void) { return gComm.violations.count; }

void HOSTCALL c32tSetPictureWindow(void* window) { gComm.pictureWindow = window; }

void HOSTCALL c32tShowMessageBoxes(int32_t on) { gComm.showMessageBoxes = on != 0; }

// Either value settles the question, so the environment is not consulted afterwards.
void HOSTCALL c32tTraceErrors(int32_t on) { gComm.traceErrors = on != 0; }

// Clears what was recorded and the Esc script. The Esc probe, the picture window, the showing of
// message boxes and the trace setting stay as they were set.
void HOSTCALL c32tReset(void) {
  gComm.errors.clear();
  gComm.escPressAt = 0;
  gComm.escPollsSinceScript = 0;
  gComm.escPolls = 0;
  gComm.messageBoxes.clear();
  gComm.placements.clear();
  ViolationLogClear(&gComm.violations);
}

}  // extern "C"
