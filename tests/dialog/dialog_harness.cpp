/*
 * Drives a modal dialog from inside its own message loop. RunDialog publishes the script in
 * globals and calls the module, which blocks until the dialog closes; meanwhile OwnerProc takes
 * one step at each idle moment and posts an empty message so that another idle moment follows. The
 * globals are there because a window procedure cannot reach the fixture, so one script can run at
 * a time. SetUp must have made the owner window and patched the help import first. A watchdog
 * timer and a limit on idle moments cancel a dialog the script leaves open.
 */
#include "dialog_harness.h"

#include <string.h>

namespace {

// Points at RunDialog's own parameter, so it is valid just during that call; null tells OwnerProc
// that no script is running.
std::vector<DialogStep>* gSteps = nullptr;
// Already counts past the current step while that step runs, which RepeatThisStep depends on.
size_t gNextStep = 0;
int gIdleAfterLastStep = 0;
HWND gDialog = nullptr;
std::vector<HelpCall>* gHelpCalls = nullptr;

enum { kWatchdogTimer = 7, kWatchdogMilliseconds = 30000, kIdlesBeforeGivingUp = 5 };

// Records a failure without leaving the function, then cancels the dialog by its normal command so
// that the blocked call in RunDialog can return. The stored handle may be outdated, hence
// IsWindow.
void EndStuckDialog(const char* why) {
  ADD_FAILURE() << why;
  if (gDialog != nullptr && IsWindow(gDialog)) SendMessageA(gDialog, WM_COMMAND, IDCANCEL, 0);
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX && gSteps != nullptr) {
    gDialog = reinterpret_cast<HWND>(lParam);
    if (gNextStep < gSteps->size()) {
      // The step may open nested loops (a message box); it runs once only.
      DialogStep step = (*gSteps)[gNextStep++];
      step(gDialog);
    } else if (++gIdleAfterLastStep > kIdlesBeforeGivingUp) {
      // Reached at the sixth idle moment after the last step; the first five give a closing dialog
      // time to end.
      EndStuckDialog("the dialog is still open after the script's last step");
    }
    // Keeps the modal loop turning, so that it runs dry again.
    if (IsWindow(gDialog)) PostMessageA(gDialog, WM_NULL, 0, 0);
    return 0;
  }
  if (message == WM_TIMER && wParam == kWatchdogTimer) {
    // Stopped first, so that the watchdog reports once even if cancelling takes a while.
    KillTimer(window, kWatchdogTimer);
    EndStuckDialog("the script did not finish within 30 s");
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

BOOL WINAPI RecordingWinHelp(HWND window, LPCSTR path, UINT command, ULONG_PTR data) {
  // A null path is stored as an empty string, since std::string cannot be built from null.
  gHelpCalls->push_back({window, path != nullptr ? path : "", command, data});
  return TRUE;
}

HWND MakeOwnerWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = OwnerProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "DialogTestOwner";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  RegisterClassA(&windowClass);  // fails harmlessly when already there
  HWND owner = CreateWindowA("DialogTestOwner", "Picture", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             800, 600, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  return owner;
}

}  // namespace

void DialogTest::SetUp() {
  ModuleTest::SetUp();
  ASSERT_EQ(z32tPrepareDialogHost(), 1);
  feuitReset();
  clipstReset();
  owner_ = MakeOwnerWindow();
  ASSERT_NE(owner_, nullptr);
  // Set before UseModule installs the hook, because the hook writes through this pointer.
  gHelpCalls = &helpCalls_;
  UseModule(plugin_);
  source_ = NewPicture(240, 160);
  record_ = Record();
}

void DialogTest::TearDown() {
  EXPECT_EQ(c32tViolations(), 0);
  EXPECT_EQ(feuitViolations(), 0);
  EXPECT_EQ(clipstViolations(), 0);
  EXPECT_EQ(clipstLiveLists(), 0) << "clip lists left";
  DestroyWindow(owner_);
  FreePicture(&destination_);
  FreePicture(&source_);
  ModuleTest::TearDown();
}

void DialogTest::UseModule(const PluginModule& module) {
  // RunDialog uses this module from now on, while ExpectRenderOf stays with plugin_ as its
  // yardstick. The import patch is made per module, so each one has to pass through here.
  active_ = module;
  // Help is recorded, never opened.
  ASSERT_NE(PatchImport(module.module, "user32.dll", "WinHelpA",
                        reinterpret_cast<void*>(RecordingWinHelp)),
            nullptr);
}

int32_t DialogTest::RunDialog(uint32_t flags, CharcoalParams* params,
                              std::vector<DialogStep> steps) {
  gSteps = &steps;
  gNextStep = 0;
  gIdleAfterLastStep = 0;
  gDialog = nullptr;
  // Without a callback the timer arrives as WM_TIMER at OwnerProc, dispatched by the dialog's own
  // modal loop.
  SetTimer(owner_, kWatchdogTimer, kWatchdogMilliseconds, nullptr);
  const int32_t outcome =
      active_.action(kItemName, owner_, flags, requestTag_, params, kPixelFormatRgb24, source_, 0,
                     &destination_, withoutRecord_ ? nullptr : &record_);
  KillTimer(owner_, kWatchdogTimer);
  EXPECT_EQ(gNextStep, steps.size()) << "the dialog ended before the script did";
  // Cleared before the vector goes out of scope, so a later idle message cannot run into it.
  gSteps = nullptr;
  // The host's part once the dialog is over: the images handed to the panes.
  releasedPreviews_ = z32tReleasePreviewBuffers();
  return outcome;
}

std::vector<PreviewShown> DialogTest::PreviewLog() const {
  std::vector<PreviewShown> log;
  for (int32_t i = 0; i < z32tPreviewImageCount(); ++i) {
    int32_t words[4] = {};
    z32tPreviewImage(i, words);
    log.push_back({words[0], static_cast<BufferHandle>(words[1]), words[2],
                   static_cast<BufferHandle>(words[3])});
  }
  return log;
}

std::vector<PreviewShown> DialogTest::ResultRenders() const {
  std::vector<PreviewShown> renders;
  for (const PreviewShown& shown : PreviewLog()) {
    if (shown.controlId == IDC_RESULT_PREVIEW) renders.push_back(shown);
  }
  return renders;
}

void DialogTest::ExpectRenderOf(BufferHandle image, BufferHandle rendered,
                                CharcoalParams params) const {
  // The comparison run passes neither owner nor callback record, so it adds no notices and leaves
  // HostRuns unchanged. It works on its own copy of the settings.
  BufferInfo info = {};
  ASSERT_NE(buf32GetInfo(image, &info), 0);
  BufferHandle expected = 0;
  ASSERT_EQ(plugin_.action(kItemName, nullptr, kActionRun, 0, &params, kPixelFormatRgb24, image, 0,
                           &expected, nullptr),
            1);
  const std::vector<uint8_t> want = ReadPicture(expected), got = ReadPicture(rendered);
  // Freed before the checks, since a failing ASSERT would return and leak it.
  buf32Free(expected);
  ASSERT_FALSE(got.empty()) << "the render is no live buffer";
  EXPECT_TRUE(got == want) << "unlike a run at " << params.balance << ", " << params.strokeLength
                           << ", " << params.level;
}

int32_t DialogTest::HostRuns() const {
  int32_t runs = 0;
  for (const Notice& notice : host.notices) runs += notice.code == kProgressBegin;
  return runs;
}

void RepeatThisStep() {
  // Steps back to the index of the running step, which OwnerProc had advanced before the call.
  if (gNextStep > 0) --gNextStep;
}

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

void Click(HWND dialog, int id) { SendMessageA(Item(dialog, id), BM_CLICK, 0, 0); }

// Delivers the refresh timer's message directly, so the refresh is done when the call returns.
void Tick(HWND dialog) { SendMessageA(dialog, WM_TIMER, kRefreshTimer, 0); }

void TypeInto(HWND dialog, int editId, const char* text) {
  HWND edit = Item(dialog, editId);
  // With everything selected, the first character typed replaces the old text. Empty text has no
  // such character, so a backspace deletes the selection.
  SendMessageA(edit, EM_SETSEL, 0, -1);
  if (*text == '\0') SendMessageA(edit, WM_CHAR, '\b', 1);
  for (const char* c = text; *c != '\0'; ++c) SendMessageA(edit, WM_CHAR, *c, 1);
}

std::string TextOf(HWND dialog, int id) {
  char text[64] = {};
  GetWindowTextA(Item(dialog, id), text, sizeof text);
  return text;
}

int32_t TrackbarPos(HWND dialog, int trackbarId) {
  return static_cast<int32_t>(SendMessageA(Item(dialog, trackbarId), TBM_GETPOS, 0, 0));
}

void PressKey(HWND control, UINT key) {
  // Sent straight to the control, so the dialog manager does not see the key. The release carries
  // the bits for "was down" and "going up".
  SendMessageA(control, WM_KEYDOWN, key, 1);
  SendMessageA(control, WM_KEYUP, key, 0xC0000001);
}

void PostKey(HWND dialog, UINT key, bool alt) {
  // Posted keys are handled after the step returns; check their effect in a later step. Bit 29 in
  // the WM_SYSCHAR data marks Alt as held.
  HWND focus = GetFocus();
  if (focus == nullptr) focus = dialog;
  if (alt) {
    PostMessageA(focus, WM_SYSCHAR, key, 0x20000001);
  } else {
    PostMessageA(focus, WM_KEYDOWN, key, 1);
    PostMessageA(focus, WM_KEYUP, key, 0xC0000001);
  }
}

void DragThumbTo(HWND trackbar, int32_t value, HWND edit, std::vector<std::string>* shown) {
  RECT thumb = {}, client = {};
  SendMessageA(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  GetClientRect(trackbar, &client);
  int x = (thumb.left + thumb.right) / 2;
  const int y = (thumb.top + thumb.bottom) / 2;
  SendMessageA(trackbar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  int32_t position = static_cast<int32_t>(SendMessageA(trackbar, TBM_GETPOS, 0, 0));
  const int direction = value > position ? 1 : -1;
  // Moves pixel by pixel and reads the box when the position changes. If value does not turn up
  // before the edge of the client area, the loop ends there. The button stays down until
  // ReleaseThumb.
  while (position != value && x >= client.left && x < client.right) {
    x += direction;
    SendMessageA(trackbar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
    const int32_t now = static_cast<int32_t>(SendMessageA(trackbar, TBM_GETPOS, 0, 0));
    if (now != position) {
      char text[16] = {};
      GetWindowTextA(edit, text, sizeof text);
      shown->push_back(text);
      position = now;
    }
  }
}

void ReleaseThumb(HWND trackbar) {
  RECT thumb = {};
  SendMessageA(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  SendMessageA(trackbar, WM_LBUTTONUP, 0,
               MAKELPARAM((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2));
}

std::vector<int32_t> PreviewData(HWND dialog, int paneId) {
  // The pane keeps a pointer in its window data at offset 0. The words are copied, so a snapshot
  // stays comparable after the pane changes; without data the result is zeros of the same length.
  const auto* data = reinterpret_cast<const int32_t*>(GetWindowLongA(Item(dialog, paneId), 0));
  if (data == nullptr) return std::vector<int32_t>(kPreviewDataWords, 0);
  return std::vector<int32_t>(data, data + kPreviewDataWords);
}

bool HasDefaultStyle(HWND dialog, int id) {
  // The style is a single bit that other button types share, so the answer is meaningful for push
  // buttons only.
  return (GetWindowLongA(Item(dialog, id), GWL_STYLE) & BS_DEFPUSHBUTTON) != 0;
}

bool Visible(HWND dialog, int id) {
  // Reads the control's own style bit. IsWindowVisible would also depend on whether the dialog is
  // shown.
  return (GetWindowLongA(Item(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(Item(dialog, id)) != FALSE; }

RECT ClientRectOf(HWND dialog, int id) {
  RECT rect = {};
  GetWindowRect(Item(dialog, id), &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}
