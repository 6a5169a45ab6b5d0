// The settings dialog. Its template (200) is not in the module's resources
// yet, so DialogBoxParamA cannot create it and dialog actions end with 0;
// the procedure leaves every message to the default handling until then.
#include "settings_dialog.h"

INT_PTR CALLBACK SettingsDialogProc(HWND /*dialog*/, UINT /*message*/, WPARAM /*wParam*/,
                                    LPARAM /*lParam*/) {
  return FALSE;
}
