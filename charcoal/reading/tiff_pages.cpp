/*
 * Walks a TIFF's chain of page directories, noting where each starts and where its link to the
 * next one lies. From those two positions it makes byte patches under which the file reads as
 * holding a single page. FindTiffPages must fill the TiffPages first, since the byte order and
 * field widths found there decide how later numbers are read and written.
 */
#include "tiff_pages.h"

#include <string.h>

#include <unordered_set>

namespace {

int OffsetBytes(const TiffPages& pages) { return pages.big ? 8 : 4; }
int CountBytes(const TiffPages& pages) { return pages.big ? 8 : 2; }
int EntryBytes(const TiffPages& pages) { return pages.big ? 20 : 12; }

// 1 with the number of `count` bytes at `at`, 0 when they are not all there.
int ReadNumber(const PictureBytes& bytes, const TiffPages& pages, uint64_t at, int count,
               uint64_t* value) {
  uint8_t field[8];
  if (bytes.Read(at, field, count) != count) return 0;
  *value = 0;
  for (int i = 0; i < count; i++) {
    // Takes the least significant byte first: big-endian 01 02 gives 2, then 1 << 8, so 258.
    const uint64_t byte = field[pages.littleEndian ? i : count - 1 - i];
    *value |= byte << (8 * i);
  }
  return 1;
}

BytePatch NumberAt(const TiffPages& pages, uint64_t at, int count, uint64_t value) {
  BytePatch patch = {at, std::vector<uint8_t>(count)};
  for (int i = 0; i < count; i++) {
    patch.bytes[pages.littleEndian ? i : count - 1 - i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return patch;
}

}  // namespace

int FindTiffPages(const PictureBytes& bytes, TiffPages* pages) {
  *pages = TiffPages{};
  const uint64_t size = bytes.size();
  uint8_t head[4];
  if (size < 16 || bytes.Read(0, head, sizeof head) != sizeof head) return 0;
  if (memcmp(head, "II", 2) == 0) {
    pages->littleEndian = 1;
  } else if (memcmp(head, "MM", 2) == 0) {
    pages->littleEndian = 0;
  } else {
    return 0;
  }
  uint64_t version = 0, directory = 0;
  if (!ReadNumber(bytes, *pages, 2, 2, &version) || (version != 42 && version != 43)) return 0;
  pages->big = version == 43;
  if (!ReadNumber(bytes, *pages, pages->big ? 8 : 4, OffsetBytes(*pages), &directory)) return 0;
  std::unordered_set<uint64_t> seen;
  while (directory != 0) {
    uint64_t count = 0;
    // The subtraction cannot wrap, as size is at least 16 here.
    if (directory > size - CountBytes(*pages)) {
      pages->cutShort = 1;
      return 0;
    }
    // A directory met twice means the chain loops and would never end; that fails with cutShort
    // left 0.
    if (!seen.insert(directory).second ||
        !ReadNumber(bytes, *pages, directory, CountBytes(*pages), &count)) {
      return 0;
    }
    // Divided, not multiplied, so a huge 64-bit count cannot overflow the sum below.
    if (count > (size - directory) / EntryBytes(*pages)) {
      pages->cutShort = 1;
      return 0;
    }
    // A classic directory at 8 with 10 entries has its link at 8 + 2 + 120 = 130.
    const uint64_t next = directory + CountBytes(*pages) + count * EntryBytes(*pages);
    if (next > size - OffsetBytes(*pages)) {
      pages->cutShort = 1;
      return 0;
    }
    pages->offsets.push_back(directory);
    pages->nextPointers.push_back(next);
    if (!ReadNumber(bytes, *pages, next, OffsetBytes(*pages), &directory)) return 0;
  }
  return !pages->offsets.empty();
}

// The header is pointed at the chosen page and that page's link set to 0, ending the chain there.
// page must be below offsets.size(); it is not checked.
std::vector<BytePatch> ShowTiffPage(const TiffPages& pages, size_t page) {
  return {NumberAt(pages, pages.big ? 8 : 4, OffsetBytes(pages), pages.offsets[page]),
          NumberAt(pages, pages.nextPointers[page], OffsetBytes(pages), 0)};
}
