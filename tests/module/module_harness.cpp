/*
 * Plays the editor's part for the module tests and checks afterwards that the module kept to its
 * contract. A test describes the host in one global script; the callback answers the module's
 * queries from it and writes the notices it receives back into it. SetUp loads the module, then
 * clears the script, the logs and the planned failures, and notes how many buffers are live.
 * TearDown compares against that number, so a test has to free its pictures before it ends. Memory
 * failures are produced by redirecting an entry in the loaded module's import table.
 */
#include "module_harness.h"

#include <string.h>

HostScript host;

// The two queries are answered from the script and return 0 without being logged. Every other code
// counts as a notice and returns the script's answer.
int32_t HOSTCALL RecordingCallback(int32_t code, int32_t value, int32_t reserved, uintptr_t data) {
  EXPECT_EQ(reserved, 0) << "code " << code;
  if (code == kQueryFrameCount) {
    // The value -2 means that the host says nothing, so the count the module preset stays in
    // force.
    if (host.frameCount != -2) *reinterpret_cast<int32_t*>(data) = host.frameCount;
    return 0;
  }
  if (code == kQueryFrameList) {
    ++host.frameListQueries;
    host.frameListAddress = data;
    FrameEntry* list = reinterpret_cast<FrameEntry*>(data);
    const size_t bytes = host.frames.size() * sizeof(FrameEntry);
    std::vector<uint8_t> zeros(bytes, 0);
    // Has to come before the loop that fills the list, since afterwards the module's own bytes are
    // gone.
    host.listWasZeroFilled = memcmp(list, zeros.data(), bytes) == 0;
    for (size_t i = 0; i < host.frames.size(); ++i) list[i] = host.frames[i];
    return 0;
  }
  host.notices.push_back({code, value});
  host.noticeData.push_back(static_cast<uint32_t>(data));
  // Changes the user data in the record after each notice, for example from 100 to 701. The next
  // notice then shows whether the module reads the record again or uses a value it saved.
  if (host.shiftUserData != nullptr) host.shiftUserData->userData = data * 7 + 1;
  return host.answer;
}

// Walks the import descriptors of the loaded image and swaps one function's address, returning the
// old one, or null if the module does not import it by name from that library. The names come from
// OriginalFirstThunk because the loader has overwritten the parallel FirstThunk array with
// addresses. The library name is matched without regard to case, the function name exactly.
void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
  for (; import->Name != 0; ++import) {
    if (lstrcmpiA(reinterpret_cast<char*>(base + import->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name, and its number must not be followed as an address.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (strcmp(reinterpret_cast<char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      // The import table may be on a read-only page, so it is opened for the one write and then
      // given back its former protection.
      VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &protection);
      void* old = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<uintptr_t>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof(void*), protection, &protection);
      return old;
    }
  }
  return nullptr;
}

namespace {

int32_t globalAllocCalls = 0;
int32_t globalAllocFailAt = 0;
HGLOBAL(WINAPI* realGlobalAlloc)(UINT, SIZE_T) = nullptr;

HGLOBAL WINAPI FailingGlobalAlloc(UINT flags, SIZE_T bytes) {
  // The count is raised before the comparison, so the first call is number 1 and a setting of 0
  // matches none.
  if (++globalAllocCalls == globalAllocFailAt) return nullptr;
  return realGlobalAlloc(flags, bytes);
}

}  // namespace

bool ModuleTest::FailGlobalAllocAt(int32_t k) {
  // Every load of the module has a fresh import table to redirect.
  void* old = PatchImport(plugin_.module, "kernel32.dll", "GlobalAlloc",
                          reinterpret_cast<void*>(FailingGlobalAlloc));
  if (old == nullptr) return false;
  // On a second call for the same module the slot already holds the replacement. Saving that as
  // the real function would make it call itself without end.
  if (old != reinterpret_cast<void*>(FailingGlobalAlloc)) {
    realGlobalAlloc = reinterpret_cast<decltype(realGlobalAlloc)>(old);
  }
  // Counting restarts here, so k = 1 means the next allocation after this call.
  globalAllocCalls = 0;
  globalAllocFailAt = k;
  return true;
}

int32_t ModuleTest::GlobalAllocCalls() const { return globalAllocCalls; }

void ModuleTest::SetUp() {
  char error[300] = {};
  ASSERT_EQ(LoadPlugin("charcoal.zpi", &plugin_, error, sizeof error), 1) << error;
  host = HostScript{};
  z32tResetLog();
  c32tReset();
  // Zero switches off a failure, or below it an Escape press, that an earlier test set and never
  // reached.
  z32tFailAllocAt(0);
  c32tPressEscAtPoll(0);
  liveAtStart_ = z32tLiveBuffers();
}

void ModuleTest::TearDown() {
  for (int32_t i = 0; i < z32tViolations(); ++i) {
    char text[300] = {};
    z32tViolationText(i, text, sizeof text);
    ADD_FAILURE() << "contract violation: " << text;
  }
  EXPECT_EQ(z32tLockedBuffers(), 0) << "buffers left locked";
  EXPECT_EQ(z32tLiveBuffers(), liveAtStart_) << "buffers leaked";
  globalAllocFailAt = 0;
  UnloadPlugin(&plugin_);
}

std::vector<uint8_t> ReadPicture(BufferHandle buffer) {
  BufferInfo info = {};
  if (buffer == 0 || buf32GetInfo(buffer, nullptr) == 0) return {};
  // The validity test above keeps this from counting as the module's call.
  buf32GetInfo(buffer, &info);
  std::vector<uint8_t> bytes(static_cast<size_t>(info.width) * info.height * 3);
  for (int32_t y = 0; y < info.height; ++y) {
    // Rows are packed without padding: in a picture 5 wide, row 2 starts at byte 30.
    z32tReadRow(buffer, y, &bytes[static_cast<size_t>(y) * info.width * 3]);
  }
  return bytes;
}

BufferHandle ModuleTest::NewPicture(int32_t width, int32_t height) {
  BufferHandle buffer = z32tNewImage(width, height);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < height; ++y) {
    // A fixed pattern, so equal sizes give equal pictures: byte 2 of row 1 is 85, and byte 7 of
    // row 0 is 259 - 256 = 3.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i * 37 + y * 11) % 256);
    z32tWriteRow(buffer, y, row.data());
  }
  return buffer;
}

void ModuleTest::FreePicture(BufferHandle* buffer) {
  if (*buffer != 0) buf32Free(*buffer);
  *buffer = 0;
}

int32_t ModuleTest::RunDirect(BufferHandle source, BufferHandle* destination,
                              HostCallbackRecord* record, CharcoalParams* params, uint32_t flags) {
  return plugin_.action(kItemName, nullptr, flags, 77, params, kPixelFormatRgb24, source, 0,
                        destination, record);
}

// Words 0 and 2 of each report are checked to be 0 and then dropped, so the tests compare only
// words 1, 3, 4 and 5.
std::vector<ErrorReport> ModuleTest::Errors() const {
  std::vector<ErrorReport> reports;
  for (int32_t i = 0; i < c32tErrorCount(); ++i) {
    int32_t six[6] = {};
    c32tError(i, six);
    EXPECT_EQ(six[0], 0);
    EXPECT_EQ(six[2], 0);
    reports.push_back({six[1], six[3], six[4], six[5]});
  }
  return reports;
}

std::vector<StandinBufferCall> ModuleTest::BufferCalls() const {
  std::vector<StandinBufferCall> calls(static_cast<size_t>(z32tCallCount()));
  for (size_t i = 0; i < calls.size(); ++i) z32tCall(static_cast<int32_t>(i), &calls[i]);
  return calls;
}

HostCallbackRecord ModuleTest::Record(int32_t start, int32_t end, int32_t pollEscape) const {
  return HostCallbackRecord{pollEscape, RecordingCallback, 0xC0FFEE, start, end};
}
