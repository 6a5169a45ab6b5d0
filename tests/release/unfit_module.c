/* A module that breaks each rule of the import check once, to show that the
   check sees it: a function Windows XP lacks, a thread, and a DLL that is
   neither Windows' nor the host's. Never loaded, only read. */
#define _WIN32_WINNT 0x0600
#include <windows.h>

static DWORD WINAPI Idle(LPVOID parameter) {
  (void)parameter;
  return 0;
}

__declspec(dllexport) ULONGLONG WINAPI UnfitUptime(void) { return GetTickCount64(); }

__declspec(dllexport) HANDLE WINAPI UnfitThread(void) {
  return CreateThread(NULL, 0, Idle, NULL, 0, NULL);
}

__declspec(dllexport) LONG WINAPI UnfitSetting(HKEY* key) {
  return RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, key);
}
