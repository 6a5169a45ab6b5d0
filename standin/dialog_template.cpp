/*
 * Builds a DLGTEMPLATE as a growing array of 16-bit words and runs it as a modal dialog.
 * TemplateBegin comes first, on an empty DialogTemplate, writing the header and noting where the
 * item count stands. Each TemplateItem appends one control and raises that count, so the template
 * is complete after any item and TemplateRun can hand it to Windows.
 */
#include "dialog_template.h"

#include <stdio.h>

namespace {

// Widens each byte to one 16-bit character; the unsigned cast keeps bytes from 0x80 up from
// sign-extending.
void TemplateText(DialogTemplate* dialog, const char* text) {
  for (; *text != '\0'; text++) dialog->words.push_back(static_cast<unsigned char>(*text));
  dialog->words.push_back(0);
}

void TemplateLong(DialogTemplate* dialog, DWORD value) {
  dialog->words.push_back(LOWORD(value));
  dialog->words.push_back(HIWORD(value));
}

}  // namespace

void TemplateBegin(DialogTemplate* dialog, const char* title, short width, short height) {
  TemplateLong(dialog, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU |
                           WS_VISIBLE);
  TemplateLong(dialog, 0);
  // An index rather than a pointer, because later push_backs may move the words.
  dialog->itemCountAt = dialog->words.size();
  const short place[4] = {0, 0, width, height};
  dialog->words.push_back(0);
  dialog->words.insert(dialog->words.end(), place, place + 4);
  dialog->words.push_back(0);  // no menu
  dialog->words.push_back(0);  // the standard dialog class
  TemplateText(dialog, title);
  // DS_SETFONT makes Windows expect a point size and a face name here, after the title.
  dialog->words.push_back(8);
  TemplateText(dialog, "MS Shell Dlg");
}

void TemplateItem(DialogTemplate* dialog, DWORD style, short x, short y, short width, short height,
                  WORD id, WORD classAtom, const char* className, const char* text) {
  // With 27 words written, one zero is added and the item starts at word 28, byte 56.
  if (dialog->words.size() % 2 != 0) dialog->words.push_back(0);  // DWORD boundary
  TemplateLong(dialog, style | WS_CHILD | WS_VISIBLE);
  TemplateLong(dialog, 0);
  const short place[4] = {x, y, width, height};
  dialog->words.insert(dialog->words.end(), place, place + 4);
  dialog->words.push_back(id);
  if (classAtom != 0) {
    // 0xFFFF tells Windows that an atom follows instead of a class name.
    dialog->words.push_back(0xFFFF);
    dialog->words.push_back(classAtom);
  } else {
    TemplateText(dialog, className);
  }
  TemplateText(dialog, text);
  dialog->words.push_back(0);  // no creation data
  dialog->words[dialog->itemCountAt]++;
}

void TemplateButton(DialogTemplate* dialog, DWORD style, short x, short y, WORD id,
                    const char* text) {
  TemplateItem(dialog, style | WS_TABSTOP, x, y, 50, 14, id, kClassButton, nullptr, text);
}

INT_PTR TemplateRun(DialogTemplate* dialog, HWND owner, DLGPROC procedure, LPARAM parameter) {
  HMODULE module = nullptr;
  // Finds the module that holds procedure, leaving its reference count as it was.
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(procedure), &module);
  INT_PTR result = DialogBoxIndirectParamA(
      module, reinterpret_cast<LPCDLGTEMPLATEA>(dialog->words.data()), owner, procedure, parameter);
  if (result == -1) fprintf(stderr, "standin: a dialog could not be opened\n");
  return result;
}
