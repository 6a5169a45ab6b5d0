// The callback answers the two frame queries and draws progress; with the
// trace on it prints each notice, query and (polled from the stand-in at
// every callback, so they come out in the order they were made) each error
// report instead of the bar.
#include "host_callback.h"

#include <windows.h>

#include <stdio.h>

#include "exit_codes.h"
#include "messages.h"
#include "standin_controls.h"

namespace {

const int kBarWidth = 40;
// A console write costs far more than a row of the effect; the bar is
// redrawn at most this often, and always at its start and end.
const uint64_t kBarIntervalMs = 100;

volatile LONG escapeSeen = 0;
HANDLE consoleInput = nullptr;  // null when stdin is not a console
DWORD savedInputMode = 0;
HostRun* activeRun = nullptr;  // queries carry their own data, not userData

BOOL WINAPI NoteCtrlC(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // A second Ctrl+C ends the program, for a plug-in that never polls. (Left
  // to Wine's default handler the exit code would be 0.)
  if (InterlockedExchange(&escapeSeen, 1) != 0) {
    fprintf(stderr, "\nzpihost: cancelled\n");
    ExitProcess(kExitCancelled);
  }
  return TRUE;
}

// Wine's console delivers keys from a Unix terminal only to a pending read,
// so a thread waits in one for the whole run (a poll of the input queue
// would also cost far more than a row of the effect).
DWORD WINAPI WatchConsoleKeys(void* input) {
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputA(static_cast<HANDLE>(input), &record, 1, &read)) {
    if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        record.Event.KeyEvent.wVirtualKeyCode == VK_ESCAPE) {
      InterlockedExchange(&escapeSeen, 1);
    }
  }
  return 0;
}

void DrawProgress(HostRun* run, int32_t value) {
  double span = static_cast<double>(run->progressEnd) - run->progressStart;
  double fraction = span != 0 ? (value - run->progressStart) / span : 1.0;
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  int percent = static_cast<int>(fraction * 100);
  if (percent == run->barPercent) return;
  if (run->progressSink != nullptr) {
    run->barPercent = percent;
    run->progressSink(percent);
    return;
  }
  const uint64_t now = GetTickCount64();
  if (run->barPercent >= 0 && percent < 100 && now - run->barDrawnAt < kBarIntervalMs) return;
  run->barPercent = percent;
  run->barDrawnAt = now;
  char bar[kBarWidth + 1];
  int filled = percent * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; i++) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  fprintf(stderr, "\r%s%s[%s] %3d%%", run->label ? run->label : "", run->label ? " " : "", bar,
          percent);
  fflush(stderr);
}

void FillFrameList(HostRun* run, FrameEntry* list) {
  for (int32_t i = 0; i < run->frameCount; i++) {
    list[i].source = run->frameSources[i];
    list[i].passThrough = i;
    list[i].destination = &run->frameDestinations[i];
  }
}

}  // namespace

int32_t HOSTCALL AnswerHostCallback(int32_t code, int32_t value, int32_t reserved, uintptr_t data) {
  HostRun* run = activeRun;
  if (run == nullptr) return 0;
  if (run->trace) TraceNewErrorReports(run);
  if (code == kQueryFrameCount) {
    if (data != 0) *reinterpret_cast<int32_t*>(data) = run->frameCount;
    if (run->trace) PrintLine("query %d -> %d", code, run->frameCount);
    return 0;
  }
  if (code == kQueryFrameList) {
    if (data != 0) FillFrameList(run, reinterpret_cast<FrameEntry*>(data));
    if (run->trace) PrintLine("query %d -> %d entries", code, data != 0 ? run->frameCount : 0);
    return 0;
  }
  if (run->dialogNotice != nullptr &&
      (code == kNotifyApplied || code == kNotifyUndo || code == kNotifyRedo)) {
    run->dialogNotice(code, run->dialogContext);
  }
  if (run->trace) {
    char extra[40] = "";
    if (reserved != 0) snprintf(extra, sizeof extra, " reserved %d", reserved);
    PrintLine("notice %d value %d data 0x%08lx%s%s", code, value, static_cast<unsigned long>(data),
              extra, data != run->userData ? " (not the record's userData)" : "");
  }
  if (run->showProgress && code == kProgressEnd && value == run->progressEnd) {
    // A cancelled run ends with this notice too; EndHostRun decides.
    run->finalPending = 1;
  } else if (run->showProgress &&
             (code == kProgressBegin || code == kProgressStep || code == kProgressEnd)) {
    DrawProgress(run, value);
  }
  return 0;
}

void BeginHostRun(HostRun* run) {
  run->barPercent = -1;
  run->finalPending = 0;
  activeRun = run;
}

void EndHostRun(HostRun* run, int succeeded) {
  if (run->trace) TraceNewErrorReports(run);
  if (succeeded && run->finalPending) DrawProgress(run, run->progressEnd);
  if (run->barPercent >= 0 && run->progressSink == nullptr) fprintf(stderr, "\n");
  activeRun = nullptr;
}

void TraceNewErrorReports(HostRun* run) {
  int32_t count = c32tErrorCount();
  for (; run->errorsTraced < count; run->errorsTraced++) {
    int32_t words[6] = {};
    if (!c32tError(run->errorsTraced, words)) continue;
    PrintLine("error %d %d %d %d %d %d", words[0], words[1], words[2], words[3], words[4],
              words[5]);
  }
}

void StartEscapeWatch(void) {
  SetConsoleCtrlHandler(NoteCtrlC, TRUE);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (consoleInput != nullptr || input == nullptr || input == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(input, &savedInputMode)) {
    return;
  }
  consoleInput = input;
  // Keys one by one, not lines; processed input turns Ctrl+C into the
  // control event above.
  SetConsoleMode(input, ENABLE_PROCESSED_INPUT);
  HANDLE reader = CreateThread(nullptr, 0, WatchConsoleKeys, input, 0, nullptr);
  if (reader != nullptr) CloseHandle(reader);
}

void StopEscapeWatch(void) {
  if (consoleInput != nullptr) SetConsoleMode(consoleInput, savedInputMode);
}

int32_t HOSTCALL ProbeEscape(void) { return escapeSeen != 0; }
