// Stand-in for the host's front-end dialogs. The picker and the add dialog
// keep a copy of every record they are given and answer what the test
// scripted, or, once the host program asks for it, what a person chose in
// a real dialog (feui_dialogs.cpp).
#include <string.h>

#include <array>
#include <string>
#include <vector>

#include "feui_dialogs.h"
#include "standin_controls.h"
#include "standin_report.h"
#include "z32feui.h"

// The records carry addresses in 32-bit words.
static_assert(sizeof(void*) == 4, "z32feui is built for the 32-bit host only");

namespace {

// The title's 20 bytes fill words 4 to 8 of the 11-word record, which is why the next index
// checked is 9.
enum { kAddWords = 11, kTitleBytes = 20, kStyleNameBytes = 64 };
enum {
  kAddStyleName = 1,
  kAddParams = 2,
  kAddParamsSize = 3,
  kAddTitle = 4,
  kAddZero = 9,
};

// The style name and settings are copied out because the words hold just their addresses, which
// need not stay valid after the call.
struct ShownAddDialog {
  std::array<int32_t, kAddWords> words;
  int32_t commit;
  std::string styleName;
  CharcoalParams params;
};

// The scripted answers start as feuitReset leaves them: 0 from the picker, 1 from the add dialog.
// realDialogs has no initializer and starts at 0 because the instance is global.
struct FeuiState {
  int32_t pickResult = 0;
  BufferHandle pickChosen = 0;
  int32_t pickDisplayWord = 0;
  int32_t addResult = 1;
  std::vector<std::array<int32_t, kPickWords>> picks;
  std::vector<ShownAddDialog> adds;
  StandinViolationLog violations = {"z32feui", 0, {}};
  int32_t realDialogs;
};

FeuiState gFeui;

// Logs the first problem found and does not stop the call. It has to run before the answer is
// stored, since it expects both output words to be 0.
void PickCheckRecord(const int32_t* words) {
  const char* problem = nullptr;
  int32_t* chosen = WordAddress<int32_t>(words[kPickChosenOut]);
  int32_t* display = WordAddress<int32_t>(words[kPickDisplayOut]);
  // Must come first: the next branch reads through both pointers.
  if (chosen == nullptr || display == nullptr) {
    problem = "words 10 and 11 must point at the two output words";
  } else if (*chosen != 0 || *display != 0) {
    problem = "the output words must be 0 before the call";
  } else if (words[kPickFrameCount] <= 1 &&
             (words[kPickFrameList] != 0 || words[kPickClipList] != 0)) {
    problem = "a single frame comes without frame list and clip list";
  } else if (words[kPickFirstPick] != 0 && words[kPickFirstPick] != 1) {
    problem = "word 3 (first pick) must be 0 or 1";
  } else if (words[kPickZero] != 0) {
    problem = "word 9 must be 0";
  }
  if (problem != nullptr) ViolationLogAdd(&gFeui.violations, "z32ShowPickDlg: %s", problem);
}

// As with the picker, the first problem is logged and the call goes on. The title is read inside
// the record itself, whereas the style name and settings are reached through addresses.
void AddCheckRecord(const int32_t* words, int32_t commit) {
  const char* problem = nullptr;
  const char* title = reinterpret_cast<const char*>(words + kAddTitle);
  if (commit != 0 && commit != 1) {
    problem = "commit must be 0 or 1";
  } else if (words[kAddStyleName] == 0 || words[kAddParams] == 0) {
    problem = "words 1 and 2 must point at the style name and the settings";
  } else if (words[kAddParamsSize] != static_cast<int32_t>(sizeof(CharcoalParams))) {
    // An exact match is required, so the caller and this file must agree on the layout of
    // CharcoalParams.
    problem = "word 3 must be 12, the size of the settings";
  } else if (memchr(title, '\0', kTitleBytes) == nullptr) {
    // The search stops after 20 bytes, so a title can have at most 19 characters before its
    // terminator.
    problem = "the title in words 4 to 8 is not terminated";
  } else if (words[kAddZero] != 0) {
    problem = "word 9 must be 0";
  }
  if (problem != nullptr) ViolationLogAdd(&gFeui.violations, "z32ShowAddDlg: %s", problem);
}

}  // namespace

extern "C" {

int32_t HOSTCALL z32ShowPickDlg(PickDialogRecord* record, void* owner) {
  if (record == nullptr) {
    ViolationLogAdd(&gFeui.violations, "z32ShowPickDlg: no record");
    return 0;
  }
  if (owner == nullptr) ViolationLogAdd(&gFeui.violations, "z32ShowPickDlg: no owner window");
  std::array<int32_t, kPickWords> words;
  // From here on the copy is used, for the log, the check and the real dialog alike.
  memcpy(words.data(), record, sizeof words);
  gFeui.picks.push_back(words);
  PickCheckRecord(words.data());
  int32_t* chosen = WordAddress<int32_t>(words[kPickChosenOut]);
  int32_t* display = WordAddress<int32_t>(words[kPickDisplayOut]);
  // The scripted answer is loaded into locals, so a real dialog can overwrite it without changing
  // the script.
  int32_t result = gFeui.pickResult;
  BufferHandle pickChosen = gFeui.pickChosen;
  int32_t pickDisplayWord = gFeui.pickDisplayWord;
  if (gFeui.realDialogs) {
    result = FeuiShowPicker(words.data(), static_cast<HWND>(owner), &pickChosen, &pickDisplayWord);
  }
  // With any other result the caller's output words are left untouched. A missing output pointer
  // also prevents both writes, yet the result is still returned.
  if (result == kPickChosen && chosen != nullptr && display != nullptr) {
    *chosen = static_cast<int32_t>(pickChosen);
    *display = pickDisplayWord;
  }
  return result;
}

int32_t HOSTCALL z32ShowAddDlg(AddDialogRecord* record, void* owner, int32_t commit) {
  if (record == nullptr) {
    ViolationLogAdd(&gFeui.violations, "z32ShowAddDlg: no record");
    return 0;
  }
  if (owner == nullptr) ViolationLogAdd(&gFeui.violations, "z32ShowAddDlg: no owner window");
  // Zeroed first, so a call without settings is kept with settings of all zeros.
  ShownAddDialog shown = {};
  memcpy(shown.words.data(), record, sizeof shown.words);
  shown.commit = commit;
  AddCheckRecord(shown.words.data(), commit);
  const char* styleName = WordAddress<const char>(shown.words[kAddStyleName]);
  const CharcoalParams* params = WordAddress<const CharcoalParams>(shown.words[kAddParams]);
  // Reads at most 64 bytes, so an unterminated name is cut there and does not run on.
  if (styleName != nullptr) shown.styleName.assign(styleName, strnlen(styleName, kStyleNameBytes));
  if (params != nullptr) shown.params = *params;
  // Kept before a real dialog opens, so the call is already on record while the dialog is up.
  gFeui.adds.push_back(shown);
  if (gFeui.realDialogs) {
    // Word 0 is passed on as an image handle. The settings and commit do not reach the real
    // dialog; they are just kept for the tests.
    return FeuiShowAddDialog(static_cast<BufferHandle>(shown.words[0]), shown.styleName.c_str(),
                             static_cast<HWND>(owner));
  }
  return gFeui.addResult;
}

// ---- test controls ----------------------------------------------------------

void HOSTCALL feuitScriptPick(int32_t result, BufferHandle chosen, int32_t displayWord) {
  gFeui.pickResult = result;
  gFeui.pickChosen = chosen;
  gFeui.pickDisplayWord = displayWord;
}

void HOSTCALL feuitScriptAdd(int32_t result) { gFeui.addResult = result; }

int32_t HOSTCALL feuitPickCount(void) { return static_cast<int32_t>(gFeui.picks.size()); }

int32_t HOSTCALL feuitPickRecord(int32_t index, int32_t* words12) {
  if (index < 0 || static_cast<size_t>(index) >= gFeui.picks.size() || words12 == nullptr) {
    return 0;
  }
  // The address words in the copy date from the call and may no longer point at anything valid.
  memcpy(words12, gFeui.picks[index].data(), sizeof(int32_t) * kPickWords);
  return 1;
}

int32_t HOSTCALL feuitAddCount(void) { return static_cast<int32_t>(gFeui.adds.size()); }

// Both outputs are optional; with neither, the result just tells whether the index exists.
int32_t HOSTCALL feuitAddRecord(int32_t index, int32_t* words11, int32_t* commit) {
  if (index < 0 || static_cast<size_t>(index) >= gFeui.adds.size()) return 0;
  if (words11 != nullptr) {
    memcpy(words11, gFeui.adds[index].words.data(), sizeof(int32_t) * kAddWords);
  }
  if (commit != nullptr) *commit = gFeui.adds[index].commit;
  return 1;
}

int32_t HOSTCALL feuitAddStyleName(int32_t index, char* out, int32_t size) {
  if (index < 0 || static_cast<size_t>(index) >= gFeui.adds.size()) return 0;
  return CopyText(gFeui.adds[index].styleName.c_str(), out, size);
}

int32_t HOSTCALL feuitAddParams(int32_t index, CharcoalParams* out) {
  if (index < 0 || static_cast<size_t>(index) >= gFeui.adds.size() || out == nullptr) return 0;
  *out = gFeui.adds[index].params;
  return 1;
}

void HOSTCALL feuitUseRealDialogs(int32_t on) { gFeui.realDialogs = on != 0; }

int32_t HOSTCALL feuitViolations(void) { return gFeui.violations.count; }

// Goes back to the starting answers and empties the logs. The choice between real and scripted
// dialogs is left alone.
void HOSTCALL feuitReset(void) {
  feuitScriptPick(0, 0, 0);
  feuitScriptAdd(1);
  gFeui.picks.clear();
  gFeui.adds.clear();
  ViolationLogClear(&gFeui.violations);
}

}  // extern "C"
