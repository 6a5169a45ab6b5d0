// Finding a dialog that this thread opened, by its caption, to drive it as
// a person would. Tests running side by side share one display, so
// FindWindow would find their dialogs too.
#pragma once

#include <windows.h>
#include <string.h>

struct ThreadDialogSearch {
  const char* caption;
  HWND found;
};

inline BOOL CALLBACK MatchThreadDialog(HWND window, LPARAM parameter) {
  ThreadDialogSearch* search = reinterpret_cast<ThreadDialogSearch*>(parameter);
  char className[16] = "", caption[128] = "";
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, caption, sizeof caption);
  if (strcmp(className, "#32770") != 0 || strcmp(caption, search->caption) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

inline HWND FindThreadDialog(const char* caption) {
  ThreadDialogSearch search = {caption, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), MatchThreadDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
