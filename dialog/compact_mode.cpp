// Preview on the picture and the compact bar. Preview runs the effect into
// the real destination and shrinks the dialog to OK, Cancel, Undo/Redo and
// Continue; Continue brings the full dialog back where it stood. Positions
// come from the OK button's measured size, so the bar matches whatever font
// and resolution the system gave the dialog.
#include <windows.h>

#include <initializer_list>

#include "dialog_commands.h"
#include "dialog_layout.h"
#include "resource_ids.h"
#include "setting_groups.h"
#include "z32comm.h"

namespace {

enum { kButtonTextChars = 32 };

LayoutScale MeasureOkButton(HWND dialog) {
  RECT ok = {};
  GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
  return MeasureLayoutScale(ok.right - ok.left, ok.bottom - ok.top);
}

void SetUndoButtonText(HWND dialog, UINT stringId) {
  char text[kButtonTextChars] = {};
  LoadStringA(dialogState.moduleInstance, stringId, text, kButtonTextChars);
  SetDlgItemTextA(dialog, IDC_UNDO, text);
}

// Every child in z-order, skipping any that is no longer a window.
template <typename Treat>
void ForEachChild(HWND dialog, Treat treat) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsWindow(child)) treat(child, GetDlgCtrlID(child));
  }
}

// After a switch, the dialog and every child painted afresh, children last:
// the style changes repaint a button at once, and a sibling hidden after it
// (a preview pane under the compact bar's OK) then erases it again.
void RepaintWhole(HWND dialog) {
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

}  // namespace

void OnPreview(HWND dialog) {
  DialogState& s = dialogState;
  if (ValidateSettings(dialog, &s.workingParams) == 0) return;
  if (RenderDestination() == 0) {
    // The destination may be half written: an OK must not trust it.
    s.previewedParams = kNothingPreviewed;
    return;
  }
  s.previewedParams = s.workingParams;
  EnterCompactMode(dialog, 6, 6);
  NotifyHost(kNotifyApplied);
}

void EnterCompactMode(HWND dialog, int32_t x0, int32_t y0) {
  RECT window = {};
  GetWindowRect(dialog, &window);
  dialogState.savedWindowPos = {window.left, window.top};
  const LayoutScale scale = MeasureOkButton(dialog);
  const WindowFrame frame = {GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME),
                             GetSystemMetrics(SM_CYCAPTION)};
  const PixelPair size = CompactWindowSize(scale, frame);
  SetWindowPos(dialog, nullptr, 0, 0, size.x, size.y, SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
  z32MoveWindow(dialog, -1, kPlacementCompact);

  const int32_t y = ScaleUnits(y0, scale.vertical);
  ForEachChild(dialog, [&](HWND child, int id) {
    switch (id) {
      case IDOK:
      case IDCANCEL: {
        const int32_t xUnits = id == IDOK ? x0 : x0 + kCompactCancelOffsetUnits;
        SetWindowPos(child, nullptr, ScaleUnits(xUnits, scale.horizontal), y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        SetDefaultButtonStyle(child, false);
        break;
      }
      case IDC_PREVIEW:
      case IDC_THUMBNAIL:
      case IDC_ADD:
      case IDC_HELP_BUTTON:
        ShowControl(child, false, false);
        SetDefaultButtonStyle(child, false);
        break;
      case IDC_CONTINUE:
        ShowControl(child, true, true);
        SetFocus(child);
        SetDefaultButtonStyle(child, true);
        break;
      case IDC_UNDO: ShowControl(child, true, true); break;
      default: ShowControl(child, false, false); break;
    }
  });
  RepaintWhole(dialog);
}

void EnterFullMode(HWND dialog, PixelPair fullWindowSize, int32_t x0, int32_t y0) {
  const LayoutScale scale = MeasureOkButton(dialog);
  const int32_t x = ScaleUnits(x0, scale.horizontal);
  const int32_t width = ScaleUnits(kOkWidthUnits, scale.horizontal);
  const int32_t height = ScaleUnits(kOkHeightUnits, scale.vertical);
  ForEachChild(dialog, [&](HWND child, int id) {
    switch (id) {
      case IDOK:
      case IDCANCEL: {
        const int32_t yUnits = id == IDOK ? y0 : y0 + kFullCancelOffsetUnits;
        MoveWindow(child, x, ScaleUnits(yUnits, scale.vertical), width, height, TRUE);
        SetDefaultButtonStyle(child, false);
        break;
      }
      case IDC_PREVIEW:
        ShowControl(child, true, true);
        SetFocus(child);
        SetDefaultButtonStyle(child, true);
        break;
      case IDC_THUMBNAIL: ShowControl(child, true, true); break;
      case IDC_ADD: ShowControl(child, !AddMode(), true); break;
      case IDC_HELP_BUTTON: {
        const bool help = (dialogState.request->flags & kActionNoHelp) == 0;
        ShowControl(child, help, help);
        break;
      }
      case IDC_CONTINUE:
      case IDC_UNDO:
        ShowControl(child, false, false);
        SetDefaultButtonStyle(child, false);
        break;
      default: ShowControl(child, true, true); break;
    }
  });
  const PixelPair& place = dialogState.savedWindowPos;
  SetWindowPos(dialog, nullptr, place.x, place.y, fullWindowSize.x, fullWindowSize.y,
               SWP_SHOWWINDOW);
  RepaintWhole(dialog);
}

void OnContinue(HWND dialog) {
  dialogState.undoArmed = 1;
  SetUndoButtonText(dialog, IDS_UNDO);
  EnterFullMode(dialog, dialogState.fullWindowSize, 178, 6);
  for (int id : {IDC_CONTINUE, IDC_UNDO}) ShowControl(GetDlgItem(dialog, id), false, false);
}

void OnUndoRedo(HWND dialog) {
  DialogState& s = dialogState;
  // 505 "&Redo" while armed for Undo, 504 "&Undo" after it.
  SetUndoButtonText(dialog, IDS_UNDO + s.undoArmed);
  NotifyHost(s.undoArmed == 1 ? kNotifyUndo : kNotifyRedo);
  s.undoArmed = s.undoArmed == 1 ? 0 : 1;
}
