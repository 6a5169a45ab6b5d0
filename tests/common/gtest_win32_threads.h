// GoogleTest's Notification, made of a Win32 event, for GCC's Win32 thread
// model: it has no std::mutex or std::condition_variable to build GoogleTest's
// own on. The cross build forces this header into every unit that sees
// GoogleTest (top CMakeLists.txt); only GoogleTest's thread helper uses it.
// The declarations match <windows.h> exactly, which not every test includes.
#pragma once
#ifdef __cplusplus

struct _SECURITY_ATTRIBUTES;
extern "C" {
__declspec(dllimport) void* __stdcall CreateEventA(_SECURITY_ATTRIBUTES*, int, int, const char*);
__declspec(dllimport) int __stdcall SetEvent(void*);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void*, unsigned long);
__declspec(dllimport) int __stdcall CloseHandle(void*);
}

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : event_(CreateEventA(nullptr, 1, 0, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, 0xFFFFFFFFul); }

 private:
  void* event_;  // manual reset: every waiter passes once notified
};

}  // namespace internal
}  // namespace testing

#define GTEST_HAS_NOTIFICATION_ 1
#endif
