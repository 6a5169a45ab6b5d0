/*
 * Lists a TIFF's directories once, then shows any one page by rewriting two pointers in the data.
 * FindTiffPages must succeed before ShowTiffPage is called, as it sets the layout and the offsets
 * that the latter relies on.
 */
#include "tiff_pages.h"

#include <string.h>

#include <unordered_set>

namespace {

uint64_t ReadNumber(const TiffPages& pages, uint64_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; i++) {
    const uint64_t byte = pages.data[at + (pages.littleEndian ? i : bytes - 1 - i)];
    value |= byte << (8 * i);
  }
  return value;
}

void WriteNumber(TiffPages* pages, uint64_t at, int bytes, uint64_t value) {
  for (int i = 0; i < bytes; i++) {
    pages->data[at + (pages->littleEndian ? i : bytes - 1 - i)] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

int OffsetBytes(const TiffPages& pages) { return pages.big ? 8 : 4; }
int CountBytes(const TiffPages& pages) { return pages.big ? 8 : 2; }
int EntryBytes(const TiffPages& pages) { return pages.big ? 20 : 12; }

// Where a directory's pointer to the next one lies.
uint64_t NextPointerAt(const TiffPages& pages, uint64_t directory) {
  // A classic directory at 8 with 3 entries has its pointer at 8 + 2 + 36 = 46.
  const uint64_t count = ReadNumber(pages, directory, CountBytes(pages));
  return directory + CountBytes(pages) + count * EntryBytes(pages);
}

}  // namespace

int FindTiffPages(uint8_t* data, size_t size, TiffPages* pages) {
  *pages = TiffPages{};
  // Covers the longer BigTIFF header and keeps the subtractions from size below from wrapping.
  if (size < 16) return 0;
  pages->data = data;
  pages->size = size;
  if (memcmp(data, "II", 2) == 0) {
    pages->littleEndian = 1;
  } else if (memcmp(data, "MM", 2) == 0) {
    pages->littleEndian = 0;
  } else {
    return 0;
  }
  const uint64_t version = ReadNumber(*pages, 2, 2);
  if (version != 42 && version != 43) return 0;
  pages->big = version == 43;
  uint64_t directory = ReadNumber(*pages, pages->big ? 8 : 4, OffsetBytes(*pages));
  std::unordered_set<uint64_t> seen;
  while (directory != 0) {
    // A directory met twice means the chain loops and would never end.
    if (directory > size - CountBytes(*pages) || !seen.insert(directory).second) return 0;
    const uint64_t count = ReadNumber(*pages, directory, CountBytes(*pages));
    // Checked by division before NextPointerAt multiplies, so that a huge count cannot wrap round
    // to an offset inside the file.
    if (count > (size - directory) / EntryBytes(*pages)) return 0;
    const uint64_t next = NextPointerAt(*pages, directory);
    if (next > size - OffsetBytes(*pages)) return 0;
    pages->offsets.push_back(directory);
    directory = ReadNumber(*pages, next, OffsetBytes(*pages));
  }
  return !pages->offsets.empty();
}

// Changes the data in place; page must be below offsets.size(). Pages can be shown in any order,
// because offsets still holds the directories whose links are cut here.
void ShowTiffPage(TiffPages* pages, size_t page) {
  const uint64_t directory = pages->offsets[page];
  WriteNumber(pages, pages->big ? 8 : 4, OffsetBytes(*pages), directory);
  WriteNumber(pages, NextPointerAt(*pages, directory), OffsetBytes(*pages), 0);
}
