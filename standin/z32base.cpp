// Stand-in for the host's image buffer library. The layout is chosen to trip
// a module that assumes more than the calls promise: rows are padded to four
// bytes and stored bottom-up, fresh pixels hold a pattern rather than zeros,
// handles are large odd numbers never reused; on request each row's two
// halves lie far apart. Every call checks its contract and reports a
// violation instead of crashing, except in the lean mode a real editor's
// library resembles, where pixel access checks nothing, fresh buffers are
// plain zeroed memory and no lock or free takes a checksum.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <vector>

#include "standin_controls.h"
#include "standin_report.h"
#include "z32base.h"
#include "z32base_internal.h"

namespace {

const HandleSequence kBufferHandles = {0x3A7C0F11u, 0x106u};
// The words at offsets 0 and 8 of BufferInfo, which must come back to buf32Alloc.
const int32_t kInfoWord0 = 0x48B0A5E0;
const int32_t kInfoWord8 = 0x2C0FFEE8;
const int32_t kBytesPerPixel = 3;
const int32_t kBitsPerPixel = 24;
// Bytes before and after the rows, checked like the row padding.
const int32_t kGuardBytes = 16;
const uint8_t kMarginByte = 0xFD;
const uint8_t kFreshPattern[4] = {0xBA, 0xAD, 0xF0, 0x0D};
// Largest buffer handed out: room for the host program's largest frame
// (frame_exchange.h: 200 million pixels, 600 MB), the byte size within an int32.
const int64_t kMaxBufferBytes = 1024 * 1024 * 1024;
const int32_t kLockWordValue = 0x10C4ED00;
const int32_t kDefaultDisplayKind = 1;
// Where a refused buf32PointAddr points, so that a faulty module keeps running.
const size_t kScratchBytes = 64 * 1024;
const size_t kMaxLoggedCalls = 1 << 20;

// Columns firstColumn.. of every row, stored as an image of their own.
struct RowPiece {
  int32_t firstColumn;
  int32_t columns;
  int32_t stride;  // bytes per row of the piece, a multiple of 4
  size_t offset;   // from the start of the memory to the piece's bottom row
};

struct StandinBuffer {
  BufferHandle handle;
  int32_t width;
  int32_t height;
  int32_t stride;      // bytes per row were it in one piece, a multiple of 4 (BufferInfo)
  int32_t pieceCount;  // 1, or 2 when the rows are split
  RowPiece pieces[2];
  // Where pixel (x, y) lies: origin[p] - y x pieces[p].stride + 3x, in piece p
  // = (x >= secondColumn); found once so that a pixel address costs little.
  uint8_t* origin[2];
  int32_t secondColumn;  // first column of piece 1; beyond the width when whole
  bool guarded;          // margins and fresh pattern laid down; not so in the lean mode
  uint8_t* memory;      // guard, each piece's rows from the bottom one up, a guard after each; null
                        // once freed
  int32_t lockMode;     // 0 while unlocked
  uint64_t restingSum;  // checksum while unlocked or locked for reading
  bool restingSumStale;  // the host wrote rows since; taken afresh at the next check
};

struct BaseState {
  std::vector<StandinBuffer> buffers;  // one per handle ever issued, in order
  std::vector<StandinBufferCall> calls;
  StandinViolationLog violations = {"z32base", 0, {}};
  int32_t allocsUntilFailure;  // 0: no failure armed
  int32_t displayKind = kDefaultDisplayKind;
  std::vector<std::array<int32_t, 4>> previewImages;  // what the preview controls were given
  bool lean = false;                                  // no checks of pixel access and locking
  bool splitRows = false;  // buffers made from now on have their rows in two pieces
  int64_t pointAddrCalls = 0;
};

BaseState gBase;
uint8_t gScratch[kScratchBytes];

size_t BufferBytes(const StandinBuffer* buffer) {
  size_t bytes = (buffer->pieceCount + 1) * kGuardBytes;
  for (int32_t p = 0; p < buffer->pieceCount; ++p) {
    bytes += static_cast<size_t>(buffer->pieces[p].stride) * buffer->height;
  }
  return bytes;
}

uint8_t* PieceRow(const StandinBuffer* buffer, const RowPiece* piece, int32_t y) {
  return buffer->memory + piece->offset +
         static_cast<size_t>(buffer->height - 1 - y) * piece->stride;
}

uint8_t* PixelAddress(const StandinBuffer* buffer, int32_t x, int32_t y) {
  const int32_t p = x >= buffer->secondColumn;
  return buffer->origin[p] - static_cast<ptrdiff_t>(y) * buffer->pieces[p].stride +
         x * kBytesPerPixel;
}

void PixelOriginsSet(StandinBuffer* buffer) {
  for (int32_t p = 0; p < buffer->pieceCount; ++p) {
    const RowPiece* piece = &buffer->pieces[p];
    buffer->origin[p] = PieceRow(buffer, piece, 0) - piece->firstColumn * kBytesPerPixel;
  }
  buffer->secondColumn = buffer->pieceCount == 2 ? buffer->pieces[1].firstColumn : INT32_MAX;
}

// Row y to or from width x 3 bytes of `pixels`, piece by piece.
void RowCopyIn(StandinBuffer* buffer, int32_t y, const uint8_t* pixels) {
  for (int32_t p = 0; p < buffer->pieceCount; ++p) {
    const RowPiece* piece = &buffer->pieces[p];
    memcpy(PieceRow(buffer, piece, y), pixels + piece->firstColumn * kBytesPerPixel,
           static_cast<size_t>(piece->columns) * kBytesPerPixel);
  }
}

void RowCopyOut(const StandinBuffer* buffer, int32_t y, uint8_t* pixels) {
  for (int32_t p = 0; p < buffer->pieceCount; ++p) {
    const RowPiece* piece = &buffer->pieces[p];
    memcpy(pixels + piece->firstColumn * kBytesPerPixel, PieceRow(buffer, piece, y),
           static_cast<size_t>(piece->columns) * kBytesPerPixel);
  }
}

// FNV-1a over 64-bit words in two lanes of every other word, folded
// together at the end (a buffer's last 4 bytes, when its size is not a
// multiple of 8, as one more word): the lanes' chains of multiplications
// overlap, so it is cheap enough to take at every lock and unlock of a large
// picture, and a changed word still always changes its lane's sum.
uint64_t BufferChecksum(const StandinBuffer* buffer) {
  const uint64_t kBasis = 1469598103934665603ull, kPrime = 1099511628211ull;
  uint64_t lanes[2] = {kBasis, kBasis};
  const uint8_t* bytes = buffer->memory;
  const size_t n = BufferBytes(buffer);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    uint64_t words[2];
    memcpy(words, bytes + i, 16);
    lanes[0] = (lanes[0] ^ words[0]) * kPrime;
    lanes[1] = (lanes[1] ^ words[1]) * kPrime;
  }
  for (int lane = 0; i < n; ++lane) {
    uint64_t word = 0;
    const size_t take = n - i < 8 ? n - i : 8;
    memcpy(&word, bytes + i, take);
    lanes[lane] = (lanes[lane] ^ word) * kPrime;
    i += take;
  }
  return ((kBasis ^ lanes[0]) * kPrime ^ lanes[1]) * kPrime;
}

// Checks the guards and the row padding and restores them, so that one stray
// write is reported once.
// The guard before the first piece and the one after each piece.
uint8_t* GuardAfter(const StandinBuffer* buffer, int32_t piece) {
  if (piece < 0) return buffer->memory;
  const RowPiece* p = &buffer->pieces[piece];
  return buffer->memory + p->offset + static_cast<size_t>(p->stride) * buffer->height;
}

// The guards and the row padding, laid down afresh.
void MarginsLay(StandinBuffer* buffer) {
  for (int32_t g = -1; g < buffer->pieceCount; ++g)
    memset(GuardAfter(buffer, g), kMarginByte, kGuardBytes);
  for (int32_t p = 0; p < buffer->pieceCount; ++p) {
    const RowPiece* piece = &buffer->pieces[p];
    const int32_t rowBytes = piece->columns * kBytesPerPixel;
    for (int32_t y = 0; y < buffer->height; ++y) {
      memset(PieceRow(buffer, piece, y) + rowBytes, kMarginByte, piece->stride - rowBytes);
    }
  }
}

void BufferCheckMargins(StandinBuffer* buffer, const char* call) {
  if (gBase.lean || !buffer->guarded) return;
  int32_t changed = 0;
  for (int32_t g = -1; g < buffer->pieceCount; ++g) {
    const uint8_t* guard = GuardAfter(buffer, g);
    for (int32_t i = 0; i < kGuardBytes; ++i) changed += guard[i] != kMarginByte;
  }
  for (int32_t p = 0; p < buffer->pieceCount; ++p) {
    const RowPiece* piece = &buffer->pieces[p];
    for (int32_t y = 0; y < buffer->height; ++y) {
      const uint8_t* row = PieceRow(buffer, piece, y);
      for (int32_t i = piece->columns * kBytesPerPixel; i < piece->stride; ++i) {
        changed += row[i] != kMarginByte;
      }
    }
  }
  if (changed == 0) return;
  ViolationLogAdd(&gBase.violations,
                  "%s(0x%08X): %d bytes outside the pixels (row padding or guard) were written",
                  call, buffer->handle, changed);
  MarginsLay(buffer);
}

// Pixels must not change while nobody holds a lock for writing.
void BufferCheckResting(StandinBuffer* buffer, const char* call, const char* problem) {
  if (gBase.lean) return;
  uint64_t sum = BufferChecksum(buffer);
  if (buffer->restingSumStale) {
    buffer->restingSum = sum;
    buffer->restingSumStale = false;
    return;
  }
  if (sum == buffer->restingSum) return;
  ViolationLogAdd(&gBase.violations, "%s(0x%08X): %s", call, buffer->handle, problem);
  buffer->restingSum = sum;
}

// Lean buffers given back, kept for the next of the same size: a host that
// draws band after band allocates the same four buffers each time, and
// fresh memory costs it a page fault every 4 KB. They are zeroed again when
// handed out, so each is still fresh zeroed memory as far as a module can
// tell. A buffer of another size means bands of another picture: the spares
// of the last one would only hold memory beside the new ones.
struct SpareBlock {
  size_t bytes;
  uint8_t* memory;
};
const size_t kMostSpareBytes = size_t{96} << 20;
struct SpareBlocks : std::vector<SpareBlock> {
  ~SpareBlocks() {
    for (const SpareBlock& spare : *this) free(spare.memory);
  }
};
SpareBlocks gSpareBlocks;

uint8_t* ZeroedBlock(size_t bytes) {
  for (size_t i = 0; i < gSpareBlocks.size(); ++i) {
    if (gSpareBlocks[i].bytes != bytes) continue;
    uint8_t* memory = gSpareBlocks[i].memory;
    gSpareBlocks.erase(gSpareBlocks.begin() + static_cast<ptrdiff_t>(i));
    memset(memory, 0, bytes);
    return memory;
  }
  for (const SpareBlock& spare : gSpareBlocks) free(spare.memory);
  gSpareBlocks.clear();
  return static_cast<uint8_t*>(calloc(bytes, 1));
}

void GiveBackBlock(uint8_t* memory, size_t bytes) {
  size_t kept = bytes;
  for (const SpareBlock& spare : gSpareBlocks) kept += spare.bytes;
  // The oldest go first when the new one would not fit beside them.
  while (!gSpareBlocks.empty() && kept > kMostSpareBytes) {
    kept -= gSpareBlocks.front().bytes;
    free(gSpareBlocks.front().memory);
    gSpareBlocks.erase(gSpareBlocks.begin());
  }
  if (bytes > kMostSpareBytes) {
    free(memory);
  } else {
    gSpareBlocks.push_back({bytes, memory});
  }
}

StandinBuffer* BufferCreate(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return nullptr;
  int64_t stride = (static_cast<int64_t>(width) * kBytesPerPixel + 3) / 4 * 4;
  if (stride * height > kMaxBufferBytes) return nullptr;
  StandinBuffer buffer = {};
  buffer.width = width;
  buffer.height = height;
  buffer.pieceCount = gBase.splitRows && width >= 2 ? 2 : 1;
  const int32_t split = buffer.pieceCount == 2 ? width / 2 : width;
  // A split row's pieces carry at least a pixel of padding, where the address
  // one pixel past a piece's last lands.
  const int32_t slack = buffer.pieceCount == 2 ? kBytesPerPixel : 0;
  buffer.pieces[0] = {0, split, (split * kBytesPerPixel + slack + 3) / 4 * 4, kGuardBytes};
  buffer.pieces[1] = {
      split, width - split, ((width - split) * kBytesPerPixel + slack + 3) / 4 * 4,
      kGuardBytes + static_cast<size_t>(buffer.pieces[0].stride) * height + kGuardBytes};
  buffer.stride = static_cast<int32_t>(stride);
  // A lean buffer is fresh zeroed memory, as an editor's library would hand
  // out: no margins to check later, no pattern for a module to trip over.
  buffer.guarded = !gBase.lean;
  buffer.memory = buffer.guarded ? static_cast<uint8_t*>(malloc(BufferBytes(&buffer)))
                                 : ZeroedBlock(BufferBytes(&buffer));
  if (buffer.memory == nullptr) return nullptr;
  PixelOriginsSet(&buffer);
  if (buffer.guarded) {
    MarginsLay(&buffer);
    std::vector<uint8_t> fresh(static_cast<size_t>(width) * kBytesPerPixel);
    for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = kFreshPattern[i % 4];
    for (int32_t y = 0; y < height; ++y) RowCopyIn(&buffer, y, fresh.data());
  }
  buffer.handle = HandleSequenceAt(&kBufferHandles, gBase.buffers.size());
  buffer.restingSumStale = gBase.lean;
  if (!gBase.lean) buffer.restingSum = BufferChecksum(&buffer);
  gBase.buffers.push_back(buffer);
  return &gBase.buffers.back();
}

// The buffer a handle names, whether live or freed; null when never issued.
StandinBuffer* BufferLookUp(BufferHandle handle) {
  int64_t index = HandleSequenceIndex(&kBufferHandles, handle, gBase.buffers.size());
  return index < 0 ? nullptr : &gBase.buffers[index];
}

// The buffer a handle names while it lives, quietly; null for a handle never
// issued or already freed.
StandinBuffer* BufferLive(BufferHandle handle) {
  StandinBuffer* buffer = BufferLookUp(handle);
  return buffer != nullptr && buffer->memory != nullptr ? buffer : nullptr;
}

// The live buffer a handle names; otherwise a violation and null.
StandinBuffer* BufferFind(BufferHandle handle, const char* call) {
  StandinBuffer* buffer = BufferLookUp(handle);
  if (buffer == nullptr) {
    ViolationLogAdd(&gBase.violations, "%s(0x%08X): handle was never issued", call, handle);
    return nullptr;
  }
  if (buffer->memory == nullptr) {
    ViolationLogAdd(&gBase.violations, "%s(0x%08X): buffer was freed", call, handle);
    return nullptr;
  }
  return buffer;
}

// The live, locked buffer for pixel access; otherwise a violation and null.
StandinBuffer* BufferFindLocked(BufferHandle handle, const char* call) {
  StandinBuffer* buffer = BufferFind(handle, call);
  if (buffer != nullptr && buffer->lockMode == 0) {
    ViolationLogAdd(&gBase.violations, "%s(0x%08X): buffer is not locked", call, handle);
    return nullptr;
  }
  return buffer;
}

// Frees an unlocked buffer after the last checks of its margins and pixels;
// a locked one is a violation and stays. 1 when freed.
int32_t BufferRelease(StandinBuffer* buffer, const char* call) {
  if (buffer->lockMode != 0) {
    ViolationLogAdd(&gBase.violations, "%s(0x%08X): buffer is locked (mode %d)", call,
                    buffer->handle, buffer->lockMode);
    return 0;
  }
  BufferCheckMargins(buffer, call);
  BufferCheckResting(buffer, call, "pixels changed while unlocked (an address kept?)");
  if (buffer->guarded) {
    free(buffer->memory);
  } else {
    GiveBackBlock(buffer->memory, BufferBytes(buffer));
  }
  buffer->memory = nullptr;
  return 1;
}

void CallLogAdd(int32_t op, BufferHandle handle, int32_t argument) {
  if (gBase.calls.size() < kMaxLoggedCalls) gBase.calls.push_back({op, handle, argument});
}

void InfoFill(const StandinBuffer* buffer, BufferInfo* info) {
  memset(info, 0, sizeof *info);
  info->hostWord0 = kInfoWord0;
  info->hostWord4 = buffer->stride;
  info->hostWord8 = kInfoWord8;
  info->bytesPerPixel = kBytesPerPixel;
  info->width = buffer->width;
  info->height = buffer->height;
  info->hostWord24 = kBitsPerPixel;
  info->byteSize = buffer->stride * buffer->height;
  info->hostWords[0] = static_cast<int32_t>(buffer->handle);
}

}  // namespace

// ---- the host's own use, by the preview control -----------------------------

BufferHandle BaseImageCreate(int32_t width, int32_t height) { return z32tNewImage(width, height); }

int32_t BaseImageSize(BufferHandle handle, int32_t* width, int32_t* height) {
  const StandinBuffer* buffer = BufferLive(handle);
  if (buffer == nullptr) return 0;
  *width = buffer->width;
  *height = buffer->height;
  return 1;
}

int32_t BaseImageFree(BufferHandle handle) {
  StandinBuffer* buffer = BufferLive(handle);
  if (buffer == nullptr) return 0;
  return BufferRelease(buffer, "host free");
}

void BaseViolationAdd(const char* text) { ViolationLogAdd(&gBase.violations, "%s", text); }

void BasePreviewImageAdd(int32_t controlId, BufferHandle image, int32_t displayWord,
                         BufferHandle displayCopy) {
  gBase.previewImages.push_back(
      {controlId, static_cast<int32_t>(image), displayWord, static_cast<int32_t>(displayCopy)});
}

extern "C" {

int32_t HOSTCALL buf32GetInfo(BufferHandle handle, BufferInfo* info) {
  CallLogAdd(kOpGetInfo, handle, info != nullptr);
  if (info == nullptr) {
    // The module's validity test: a dead handle is an answer, not a fault.
    return BufferLive(handle) != nullptr;
  }
  StandinBuffer* buffer = BufferFind(handle, "buf32GetInfo");
  if (buffer == nullptr) return 0;
  InfoFill(buffer, info);
  return 1;
}

int32_t HOSTCALL buf32Alloc(BufferHandle* handle, int32_t word8, int32_t width, int32_t height,
                            int32_t word0, int32_t zero) {
  bool armed = gBase.allocsUntilFailure > 0;
  bool injected = armed && --gBase.allocsUntilFailure == 0;
  const char* problem = nullptr;
  if (handle == nullptr) {
    problem = "no handle variable";
  } else if (word8 != kInfoWord8) {
    problem = "2nd argument is not word 8 of a BufferInfo";
  } else if (word0 != kInfoWord0) {
    problem = "5th argument is not word 0 of a BufferInfo";
  } else if (zero != 0) {
    problem = "6th argument is not 0";
  }
  if (problem != nullptr) {
    ViolationLogAdd(&gBase.violations, "buf32Alloc(%d x %d): %s (given 0x%08X, 0x%08X, %d)", width,
                    height, problem, static_cast<uint32_t>(word8), static_cast<uint32_t>(word0),
                    zero);
  }
  StandinBuffer* buffer = problem == nullptr && !injected ? BufferCreate(width, height) : nullptr;
  CallLogAdd(kOpAlloc, buffer != nullptr ? buffer->handle : 0, 0);
  if (buffer == nullptr) return 0;
  *handle = buffer->handle;
  return 1;
}

int32_t HOSTCALL buf32Lock(BufferHandle handle, int32_t mode, int32_t* lockWord) {
  CallLogAdd(kOpLock, handle, mode);
  StandinBuffer* buffer = BufferFind(handle, "buf32Lock");
  if (buffer == nullptr) return 0;
  if (mode < kLockSource || mode > kLockWork) {
    ViolationLogAdd(&gBase.violations, "buf32Lock(0x%08X): mode %d is not 1, 2 or 3", handle, mode);
    return 0;
  }
  if (buffer->lockMode != 0) {
    ViolationLogAdd(&gBase.violations, "buf32Lock(0x%08X): already locked (mode %d)", handle,
                    buffer->lockMode);
    return 0;
  }
  if (lockWord == nullptr) {
    ViolationLogAdd(&gBase.violations, "buf32Lock(0x%08X): no lock word", handle);
  } else {
    *lockWord = kLockWordValue;
  }
  BufferCheckResting(buffer, "buf32Lock", "pixels changed while unlocked (an address kept?)");
  buffer->lockMode = mode;
  return 1;
}

int32_t HOSTCALL buf32Unlock(BufferHandle handle) {
  CallLogAdd(kOpUnlock, handle, 0);
  StandinBuffer* buffer = BufferFind(handle, "buf32Unlock");
  if (buffer == nullptr) return 0;
  if (buffer->lockMode == 0) {
    ViolationLogAdd(&gBase.violations, "buf32Unlock(0x%08X): buffer is not locked", handle);
    return 0;
  }
  BufferCheckMargins(buffer, "buf32Unlock");
  if (buffer->lockMode == kLockSource) {
    BufferCheckResting(buffer, "buf32Unlock", "pixels changed while locked for reading (mode 1)");
  } else if (gBase.lean) {
    buffer->restingSumStale = true;  // taken afresh if the checks come back on
  } else {
    buffer->restingSum = BufferChecksum(buffer);
    buffer->restingSumStale = false;
  }
  buffer->lockMode = 0;
  return 1;
}

int32_t HOSTCALL buf32Free(BufferHandle handle) {
  CallLogAdd(kOpFree, handle, 0);
  StandinBuffer* buffer = BufferFind(handle, "buf32Free");
  if (buffer == nullptr) return 0;
  return BufferRelease(buffer, "buf32Free");
}

uint8_t* HOSTCALL buf32PointAddr(BufferHandle handle, int32_t x, int32_t y) {
  ++gBase.pointAddrCalls;
  if (gBase.lean)
    return PixelAddress(&gBase.buffers[(handle - kBufferHandles.first) / kBufferHandles.step], x,
                        y);
  StandinBuffer* buffer = BufferFindLocked(handle, "buf32PointAddr");
  if (buffer == nullptr) return gScratch;
  if (x < 0 || x >= buffer->width || y < 0 || y >= buffer->height) {
    ViolationLogAdd(&gBase.violations, "buf32PointAddr(0x%08X): pixel (%d, %d) is outside %d x %d",
                    handle, x, y, buffer->width, buffer->height);
    return gScratch;
  }
  return PixelAddress(buffer, x, y);
}

int32_t HOSTCALL buf32Line(BufferHandle handle, int32_t y, int32_t mode, const void* data) {
  CallLogAdd(kOpLine, handle, y);
  StandinBuffer* buffer = BufferFindLocked(handle, "buf32Line");
  if (buffer == nullptr) return 0;
  const char* problem = nullptr;
  if (mode != kLineWrite) {
    problem = "mode is not 2";
  } else if (y < 0 || y >= buffer->height) {
    problem = "row is outside the buffer";
  } else if (data == nullptr) {
    problem = "no data";
  } else if (buffer->lockMode == kLockSource) {
    problem = "buffer is locked for reading (mode 1)";
  }
  if (problem != nullptr) {
    ViolationLogAdd(&gBase.violations, "buf32Line(0x%08X, row %d, mode %d): %s", handle, y, mode,
                    problem);
    return 0;
  }
  RowCopyIn(buffer, y, static_cast<const uint8_t*>(data));
  return 1;
}

int32_t HOSTCALL disp32GetDevInfo(DisplayRecord* record) {
  if (record == nullptr) {
    ViolationLogAdd(&gBase.violations, "disp32GetDevInfo: no record");
    return 0;
  }
  *record = DisplayRecord{gBase.displayKind, {kBitsPerPixel, 1024, 768}};
  return 1;
}

// ---- test controls ----------------------------------------------------------

BufferHandle HOSTCALL z32tNewImage(int32_t width, int32_t height) {
  StandinBuffer* buffer = BufferCreate(width, height);
  return buffer != nullptr ? buffer->handle : 0;
}

int32_t HOSTCALL z32tWriteRow(BufferHandle handle, int32_t y, const uint8_t* pixels) {
  StandinBuffer* buffer = BufferLive(handle);
  if (buffer == nullptr || y < 0 || y >= buffer->height || pixels == nullptr) return 0;
  RowCopyIn(buffer, y, pixels);
  // The host's own write is no fault of a reader or of a kept address. The
  // checksum is taken afresh at the next check rather than once per row.
  if (buffer->lockMode == 0 || buffer->lockMode == kLockSource) buffer->restingSumStale = true;
  return 1;
}

int32_t HOSTCALL z32tReadRow(BufferHandle handle, int32_t y, uint8_t* pixels) {
  StandinBuffer* buffer = BufferLive(handle);
  if (buffer == nullptr || y < 0 || y >= buffer->height || pixels == nullptr) return 0;
  RowCopyOut(buffer, y, pixels);
  return 1;
}

int32_t HOSTCALL z32tLiveBuffers(void) {
  int32_t live = 0;
  for (const StandinBuffer& buffer : gBase.buffers) live += buffer.memory != nullptr;
  return live;
}

int32_t HOSTCALL z32tLockedBuffers(void) {
  int32_t locked = 0;
  for (const StandinBuffer& buffer : gBase.buffers) locked += buffer.lockMode != 0;
  return locked;
}

int32_t HOSTCALL z32tViolations(void) { return gBase.violations.count; }

int32_t HOSTCALL z32tViolationText(int32_t index, char* out, int32_t size) {
  return ViolationLogText(&gBase.violations, index, out, size);
}

void HOSTCALL z32tFailAllocAt(int32_t k) { gBase.allocsUntilFailure = k > 0 ? k : 0; }

int32_t HOSTCALL z32tCallCount(void) { return static_cast<int32_t>(gBase.calls.size()); }

int32_t HOSTCALL z32tCall(int32_t index, StandinBufferCall* out) {
  if (index < 0 || static_cast<size_t>(index) >= gBase.calls.size() || out == nullptr) return 0;
  *out = gBase.calls[index];
  return 1;
}

int32_t HOSTCALL z32tPreviewImageCount(void) {
  return static_cast<int32_t>(gBase.previewImages.size());
}

int32_t HOSTCALL z32tPreviewImage(int32_t index, int32_t* out4) {
  if (index < 0 || static_cast<size_t>(index) >= gBase.previewImages.size() || out4 == nullptr) {
    return 0;
  }
  memcpy(out4, gBase.previewImages[index].data(), 4 * sizeof(int32_t));
  return 1;
}

void HOSTCALL z32tSetDisplayKind(int32_t kind) { gBase.displayKind = kind; }

void HOSTCALL z32tSetLean(int32_t on) { gBase.lean = on != 0; }

void HOSTCALL z32tSplitRows(int32_t on) { gBase.splitRows = on != 0; }

int64_t HOSTCALL z32tPointAddrCalls(void) { return gBase.pointAddrCalls; }

void HOSTCALL z32tResetLog(void) {
  gBase.pointAddrCalls = 0;
  gBase.calls.clear();
  gBase.previewImages.clear();
  ViolationLogClear(&gBase.violations);
  gBase.allocsUntilFailure = 0;
  gBase.displayKind = kDefaultDisplayKind;
}

}  // extern "C"
