// Loads charcoal.zpi as the editor does and records what it sends the host:
// notices and queries through the callback, error reports, buffer calls.
// Every test ends with a contract check: no violation, nothing leaked.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "error_reports.h"
#include "plugin_loader.h"
#include "standin_controls.h"
#include "z32base.h"

inline constexpr char kItemName[] = "Zelto charcoal";

struct Notice {
  int32_t code;
  int32_t value;
  bool operator==(const Notice& other) const { return code == other.code && value == other.value; }
};
inline void PrintTo(const Notice& n, std::ostream* os) {
  *os << "{" << n.code << ", " << n.value << "}";
}

inline bool operator==(const ErrorReport& a, const ErrorReport& b) {
  return a.code == b.code && a.origin == b.origin && a.detail1 == b.detail1 &&
         a.detail2 == b.detail2;
}
// What the host sees of a failed run: the engine's two reports and the driver's.
inline const std::vector<ErrorReport> kEngineFailure(int32_t code) {
  return {EngineFailureReport(code), EngineFailureReport(code), DriverFailureReport(code)};
}
inline void PrintTo(const ErrorReport& r, std::ostream* os) {
  *os << "{" << r.code << ", " << r.origin << ", " << r.detail1 << ", " << r.detail2 << "}";
}

// What the scripted host answers and what it saw.
struct HostScript {
  int32_t frameCount = -2;         // -2: leave the module's preset count as it is
  std::vector<FrameEntry> frames;  // copied into the module's list on kQueryFrameList
  bool listWasZeroFilled = false;
  int32_t frameListQueries = 0;
  uintptr_t frameListAddress = 0;  // the module's list, as the last query gave it
  std::vector<Notice> notices;     // every code but the frame queries
  std::vector<uint32_t> noticeData;
  int32_t answer = 12345;  // what the callback returns; the module must ignore it
  // When set, the callback moves this record's userData on after every notice.
  HostCallbackRecord* shiftUserData = nullptr;
};
extern HostScript host;

int32_t HOSTCALL RecordingCallback(int32_t code, int32_t value, int32_t reserved, uintptr_t data);

// A whole picture's bytes, row after row, bypassing the lock rules; empty
// for a handle that names no live buffer.
std::vector<uint8_t> ReadPicture(BufferHandle buffer);

// Replaces one imported function of a loaded module; returns the old one.
void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement);

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  BufferHandle NewPicture(int32_t width, int32_t height);
  void FreePicture(BufferHandle* buffer);
  // A direct run with our item name and three-byte pixels.
  int32_t RunDirect(BufferHandle source, BufferHandle* destination, HostCallbackRecord* record,
                    CharcoalParams* params = nullptr, uint32_t flags = kActionRun);
  std::vector<ErrorReport> Errors() const;
  std::vector<StandinBufferCall> BufferCalls() const;
  // The module's Kth GlobalAlloc from now fails (0: none); false if the
  // import could not be redirected.
  bool FailGlobalAllocAt(int32_t k);
  // The module's GlobalAlloc calls since FailGlobalAllocAt was last called.
  int32_t GlobalAllocCalls() const;
  HostCallbackRecord Record(int32_t start = 0, int32_t end = 100, int32_t pollEscape = 0) const;

  PluginModule plugin_ = {};
  int32_t liveAtStart_ = 0;
};
