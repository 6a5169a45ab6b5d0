// The real picker and add dialog: templates written word by word into
// memory (no resources), run with DialogBoxIndirectParamA, so Tab, Enter and
// Esc work as in any dialog.
#include "feui_dialogs.h"

#include <stdio.h>

#include <vector>

#include "../host/preview_control.h"
#include "dialog_template.h"
#include "window_centring.h"

namespace {

// Control ids start at 100, clear of IDOK (1) and IDCANCEL (2), which arrive through the same
// WM_COMMAND.
enum {
  kPickList = 100,
  kAddPane = 101,
  kAddDontAdd = 102,
  kAddStyleName = 103,
};
const int32_t kAddResultAdd = 1;
const int32_t kAddResultDontAdd = 2;

struct PickChoice {
  BufferHandle image;
  // Holds the widest picture label, 35 characters with two 11-character numbers.
  char label[64];
};

struct PickerState {
  std::vector<PickChoice> choices;
  int32_t picked;  // index into choices; -1 when cancelled
};

// The PickerState comes in with WM_INITDIALOG and is kept in DWLP_USER, where later messages find
// it. It belongs to FeuiShowPicker, whose stack frame outlives the modal dialog.
INT_PTR CALLBACK PickerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  PickerState* state = reinterpret_cast<PickerState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    CentreOverOwner(dialog);
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    state = reinterpret_cast<PickerState*>(lParam);
    HWND list = GetDlgItem(dialog, kPickList);
    // The list box has no LBS_SORT, so the strings keep the order of choices and a list index is
    // also an index into choices.
    for (const PickChoice& choice : state->choices) {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.label));
    }
    // The picture is selected from the start, so pressing Enter at once picks entry 0.
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int id = LOWORD(wParam);
  if (id == IDOK || (id == kPickList && HIWORD(wParam) == LBN_DBLCLK)) {
    LRESULT index = SendDlgItemMessageA(dialog, kPickList, LB_GETCURSEL, 0, 0);
    // With nothing selected the dialog stays open and picked keeps its value.
    if (index == LB_ERR) return TRUE;
    state->picked = static_cast<int32_t>(index);
    EndDialog(dialog, 1);
  } else if (id == IDCANCEL) {
    EndDialog(dialog, 0);
  }
  return TRUE;
}

struct AddDialogState {
  BufferHandle preview;
  const char* styleName;
};

// The state is read only while the dialog is set up, so unlike in PickerProc nothing is kept in
// DWLP_USER; the answer travels back as the EndDialog result.
INT_PTR CALLBACK AddDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    CentreOverOwner(dialog);
    const AddDialogState* state = reinterpret_cast<const AddDialogState*>(lParam);
    SetDlgItemTextA(dialog, kAddStyleName, state->styleName);
    // A local record is enough: SendDlgItemMessageA returns only once the pane has handled it, and
    // the pane copies the values it needs.
    PreviewImageRecord record = {state->preview, 0, 0};
    if (state->preview != 0) {
      SendDlgItemMessageA(dialog, kAddPane, kPreviewSetImage, reinterpret_cast<WPARAM>(&record),
                          0);
    }
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      EndDialog(dialog, kAddResultAdd);
      break;
    case kAddDontAdd:
      EndDialog(dialog, kAddResultDontAdd);
      break;
    case IDCANCEL:
      EndDialog(dialog, 0);
      break;
  }
  return TRUE;
}

}  // namespace

// Collects the choices, runs the dialog and copies the pick out. On cancel, or when the dialog
// cannot open, chosen and displayWord are left untouched.
int32_t FeuiShowPicker(const int32_t* words12, HWND owner, BufferHandle* chosen,
                       int32_t* displayWord) {
  PickerState state = {{}, -1};
  PickChoice picture = {static_cast<BufferHandle>(words12[kPickImage]), ""};
  snprintf(picture.label, sizeof picture.label, "Picture (%d x %d)",
           words12[kPickImageWidth], words12[kPickImageHeight]);
  state.choices.push_back(picture);
  const FrameEntry* frames = WordAddress<const FrameEntry>(words12[kPickFrameList]);
  // Frames follow the picture: with 3 frames the list has 4 entries, and Frame 1 (i = 0) stands at
  // index 1, which becomes its display word. A null list leaves the picture alone.
  for (int32_t i = 0; frames != nullptr && i < words12[kPickFrameCount]; i++) {
    PickChoice frame = {frames[i].source, ""};
    snprintf(frame.label, sizeof frame.label, "Frame %d", i + 1);
    state.choices.push_back(frame);
  }

  DialogTemplate dialog = {};
  TemplateBegin(&dialog, "Choose the preview picture", 180, 120);
  TemplateItem(&dialog, LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, 6, 6, 112, 108,
               kPickList, kClassListBox, nullptr, "");
  TemplateButton(&dialog, BS_DEFPUSHBUTTON, 124, 6, IDOK, "OK");
  TemplateButton(&dialog, BS_PUSHBUTTON, 124, 24, IDCANCEL, "Cancel");
  if (TemplateRun(&dialog, owner, PickerProc, reinterpret_cast<LPARAM>(&state)) != 1 ||
      state.picked < 0) {
    return 0;
  }
  *chosen = state.choices[state.picked].image;
  *displayWord = state.picked;
  return 1;
}

int32_t FeuiShowAddDialog(BufferHandle preview, const char* styleName, HWND owner) {
  AddDialogState state = {preview, styleName != nullptr ? styleName : ""};
  DialogTemplate dialog = {};
  TemplateBegin(&dialog, "Add to the gallery", 200, 104);
  TemplateItem(&dialog, SS_LEFT, 6, 6, 40, 8, 0xFFFF, kClassStatic, nullptr, "Style name:");
  TemplateItem(&dialog, SS_LEFT, 48, 6, 146, 8, kAddStyleName, kClassStatic, nullptr, "");
  // Text "1": the image stays the dialog's; this pane hands nothing to the host.
  TemplateItem(&dialog, 0, 6, 20, 80, 78, kAddPane, 0, "PicClass", "1");
  // Add is the first item with a tab stop, so it has the focus when the dialog opens.
  TemplateButton(&dialog, BS_DEFPUSHBUTTON, 144, 20, IDOK, "&Add");
  TemplateButton(&dialog, BS_PUSHBUTTON, 144, 38, kAddDontAdd, "&Don't add");
  TemplateButton(&dialog, BS_PUSHBUTTON, 144, 56, IDCANCEL, "Cancel");
  INT_PTR result = TemplateRun(&dialog, owner, AddDialogProc, reinterpret_cast<LPARAM>(&state));
  // A dialog that could not open gives -1, which becomes 0 like Cancel.
  return result == kAddResultAdd || result == kAddResultDontAdd ? static_cast<int32_t>(result)
                                                                : 0;
}
