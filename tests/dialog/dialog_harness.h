// Runs the real settings dialog of charcoal.zpi, loaded as the editor loads
// it, under a script: the owner window receives WM_ENTERIDLE each time the
// dialog's modal loop runs dry and then performs the next step on the
// dialog's own thread. Steps send what a person's mouse and keyboard would
// make the controls send, so no step waits on real time.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "charcoal_settings.h"
#include "module_harness.h"
#include "preview_control.h"
#include "resource_ids.h"
#include "z32clips.h"
#include "z32comm.h"
#include "z32feui.h"

using DialogStep = std::function<void(HWND dialog)>;

// One WM_USER+1 a preview control received.
struct PreviewShown {
  int32_t controlId;
  BufferHandle image;
  int32_t displayWord;
  BufferHandle displayCopy;
};

struct HelpCall {
  HWND window;
  std::string path;
  UINT command;
  ULONG_PTR data;
};

enum { kRefreshTimer = 101 };
enum SettingIndex {
  kBalance = kSettingBalance,
  kStrokeLength = kSettingStrokeLength,
  kLevel = kSettingLevel
};

// Control IDs of each setting group: trackbar, edit box, up-down control.
struct GroupIds {
  int trackbar, edit, upDown;
};
inline constexpr GroupIds kGroupIds[3] = {
    {IDC_BALANCE_TRACKBAR, IDC_BALANCE_EDIT, IDC_BALANCE_UPDOWN},
    {IDC_STROKE_TRACKBAR, IDC_STROKE_EDIT, IDC_STROKE_UPDOWN},
    {IDC_LEVEL_TRACKBAR, IDC_LEVEL_EDIT, IDC_LEVEL_UPDOWN}};

// The settings of a dialog opened without the caller's, one of them changed.
inline CharcoalParams DefaultsWith(int group, int32_t value) {
  CharcoalParams params = kDefaultParams;
  params.*kSettings[group].field = value;
  return params;
}

class DialogTest : public ModuleTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Dialogs from now on come from this module (loaded by the test, which
  // keeps it), with the same hooks on its imports.
  void UseModule(const PluginModule& module);

  // Opens the dialog with these flags over source_ and runs the steps; the
  // dialog must be over when they are done. Returns what z32zPiAction did.
  int32_t RunDialog(uint32_t flags, CharcoalParams* params, std::vector<DialogStep> steps);

  // What the preview controls were given since the test began.
  std::vector<PreviewShown> PreviewLog() const;
  std::vector<PreviewShown> ResultRenders() const;
  // Runs the effect directly on image with these settings and compares the
  // bytes with rendered; both must be live.
  void ExpectRenderOf(BufferHandle image, BufferHandle rendered, CharcoalParams params) const;
  // Runs with the host's record: one progress begin notice each.
  int32_t HostRuns() const;

  PluginModule active_ = {};
  BufferHandle source_ = 0;
  BufferHandle destination_ = 0;
  HostCallbackRecord record_ = {};
  bool withoutRecord_ = false;  // the host passes no callback record at all
  HWND owner_ = nullptr;
  int32_t requestTag_ = 77;
  std::vector<HelpCall> helpCalls_;
  int32_t releasedPreviews_ = 0;  // by the host after the last dialog
};

// Called from a step: the same step runs again at the next idle moment (for
// waiting on the dialog's own timer).
void RepeatThisStep();

// ---- what the steps do, as a person would ---------------------------------
HWND Item(HWND dialog, int id);
void Click(HWND dialog, int id);
void Tick(HWND dialog);
// Replaces the box's text by typing it (the box's own limits apply).
void TypeInto(HWND dialog, int editId, const char* text);
std::string TextOf(HWND dialog, int id);
int32_t TrackbarPos(HWND dialog, int trackbarId);
// Presses and releases a key at a control, as its window receives it.
void PressKey(HWND control, UINT key);
// Posts a key to the focused control, so that the dialog manager sees it
// first (Tab, Enter, Esc, accelerators with alt).
void PostKey(HWND dialog, UINT key, bool alt = false);
// Drags the thumb with the mouse button held until the trackbar shows value;
// every value the edit box showed on the way is appended to shown.
void DragThumbTo(HWND trackbar, int32_t value, HWND edit, std::vector<std::string>* shown);
void ReleaseThumb(HWND trackbar);
// The ten words of a preview control's data.
std::vector<int32_t> PreviewData(HWND dialog, int paneId);
bool HasDefaultStyle(HWND dialog, int id);
bool Visible(HWND dialog, int id);
bool Enabled(HWND dialog, int id);
RECT ClientRectOf(HWND dialog, int id);  // in the dialog's client coordinates
