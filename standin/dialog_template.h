// Dialog templates written word by word into memory, for dialogs that come
// without resources (the host's picker and add dialog, test plug-ins).
#pragma once

#include <windows.h>

#include <vector>

// Predefined control classes, by atom.
enum : WORD { kClassButton = 0x0080, kClassStatic = 0x0082, kClassListBox = 0x0083 };

// A DLGTEMPLATE with its items, as the words Windows reads.
struct DialogTemplate {
  std::vector<WORD> words;
  size_t itemCountAt;
};

// A modal, centred, captioned dialog in "MS Shell Dlg" 8; sizes in dialog units.
void TemplateBegin(DialogTemplate* dialog, const char* title, short width, short height);
// One visible child. classAtom: a predefined class, or 0 with the class
// named by className.
void TemplateItem(DialogTemplate* dialog, DWORD style, short x, short y, short width, short height,
                  WORD id, WORD classAtom, const char* className, const char* text);
// A 50 x 14 push button with a tab stop.
void TemplateButton(DialogTemplate* dialog, DWORD style, short x, short y, WORD id,
                    const char* text);
// Runs the dialog modally with procedure's module as its instance.
INT_PTR TemplateRun(DialogTemplate* dialog, HWND owner, DLGPROC procedure, LPARAM parameter);
