/*
 * Appends each source to joined and patches the copy in place. JoinTiffs follows a file's chain of
 * directories, MoveDirectory shifts the offsets of one and returns where its link to the next
 * lies, and Read and Write handle the byte order. The place of the last link is carried from file
 * to file, so that the next file's first directory can be hooked on there. A return of 0 can leave
 * joined partly filled.
 */
#include "tiff_join.h"

#include <string.h>

namespace {

// Tags whose values are offsets into the file, besides out-of-line values.
const uint16_t kStripOffsets = 273, kTileOffsets = 324;
// Tags that point to directories of their own, not moved here.
const uint16_t kDirectoryTags[] = {330, 34665, 34853, 40965};

struct File {
  uint8_t* data;
  size_t size;
  int little;
};

// Checks no bounds; callers do that first. Big-endian bytes 01 02 give 0x0102: i = 0 takes the 02
// at at + 1, i = 1 the 01, shifted by 8.
uint32_t Read(const File& file, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; i++)
    value |= uint32_t{file.data[at + (file.little ? i : bytes - 1 - i)]} << (8 * i);
  return value;
}

void Write(const File& file, size_t at, int bytes, uint32_t value) {
  for (int i = 0; i < bytes; i++) {
    file.data[at + (file.little ? i : bytes - 1 - i)] = static_cast<uint8_t>(value >> (8 * i));
  }
}

int TypeBytes(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11:
    case 13: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
  }
}

// Moves every offset of the directory at `directory` by `by`; where its
// pointer to the next directory lies, or 0 when it cannot be moved.
size_t MoveDirectory(const File& file, size_t directory, uint32_t by) {
  if (directory + 2 > file.size) return 0;
  const uint32_t count = Read(file, directory, 2);
  const size_t next = directory + 2 + size_t{count} * 12;
  if (next + 4 > file.size) return 0;
  for (uint32_t i = 0; i < count; i++) {
    const size_t entry = directory + 2 + size_t{i} * 12;
    const uint16_t tag = static_cast<uint16_t>(Read(file, entry, 2));
    const int size = TypeBytes(static_cast<uint16_t>(Read(file, entry + 2, 2)));
    const uint64_t values = Read(file, entry + 4, 4);
    for (uint16_t pointing : kDirectoryTags) {
      if (tag == pointing) return 0;
    }
    // With an unknown type there is no telling whether the entry holds a value or an offset, so
    // the whole join is refused.
    if (size == 0 || values * size > file.size) return 0;
    size_t at = entry + 8;
    // Up to 4 bytes sit in the entry itself: two 2-byte values stay put, three (6 bytes) lie
    // elsewhere and their offset moves.
    if (values * size > 4) {
      at = Read(file, entry + 8, 4);
      if (at + values * size > file.size) return 0;
      Write(file, entry + 8, 4, static_cast<uint32_t>(at + by));
    }
    if (tag == kStripOffsets || tag == kTileOffsets) {
      if (size != 4) return 0;
      for (uint64_t v = 0; v < values; v++) {
        Write(file, at + v * 4, 4, Read(file, at + v * 4, 4) + by);
      }
    }
  }
  return next;
}

}  // namespace

int JoinTiffs(const std::vector<std::vector<uint8_t>>& files, std::vector<uint8_t>* joined) {
  joined->clear();
  size_t lastNext = 0;  // in joined: the pointer that the next file's first page goes into
  int little = 1;
  for (size_t index = 0; index < files.size(); index++) {
    const std::vector<uint8_t>& source = files[index];
    if (source.size() < 8 ||
        (memcmp(source.data(), "II*\0", 4) != 0 && memcmp(source.data(), "MM\0*", 4) != 0)) {
      return 0;
    }
    // The first file's header speaks for the whole result, so byte orders cannot mix.
    if (index > 0 && little != (source[0] == 'I')) return 0;
    little = source[0] == 'I';
    if (joined->size() % 2) joined->push_back(0);  // directories start on even offsets
    const uint64_t base = joined->size();
    if (base + source.size() > UINT32_MAX) return 0;
    joined->insert(joined->end(), source.begin(), source.end());
    // Made only after the insert, which may move joined's storage.
    File file = {joined->data() + base, source.size(), little};
    const uint32_t by = static_cast<uint32_t>(base);
    size_t directory = Read(file, 4, 4);
    const uint32_t first = static_cast<uint32_t>(directory + base);
    if (index > 0) {
      File whole = {joined->data(), joined->size(), little};
      Write(whole, lastNext, 4, first);
    }
    for (int pages = 0; directory != 0; pages++) {
      const size_t next = MoveDirectory(file, directory, by);
      if (next == 0 || pages > 100000) return 0;
      // Read before it is moved, so directory stays relative to this file; a 0 stays 0 and ends
      // the chain.
      directory = Read(file, next, 4);
      if (directory != 0) Write(file, next, 4, static_cast<uint32_t>(directory + base));
      lastNext = base + next;
    }
  }
  return !joined->empty();
}
