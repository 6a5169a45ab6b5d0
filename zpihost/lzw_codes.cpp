/*
 * Greedy LZW in one pass: prefix is the code of the longest string matched so far, and it goes out
 * only when the next byte makes a string the table lacks. Bytes must be below 1 << rootBits, since
 * they serve as codes themselves.
 */
#include "lzw_codes.h"

#include <vector>

void CompressLzw(const uint8_t* data, size_t size, LzwVariant variant,
                 void (*put)(void* sink, uint32_t code, int width), void* sink) {
  const uint32_t clear = 1u << variant.rootBits, end = clear + 1;
  // The table starts over before its 4096th code (GIF) or, one earlier in
  // TIFF, before its 4094th.
  const uint32_t lastCode = variant.earlyChange ? 4093 : 4095;
  const size_t kSlots = 8192;  // open addressing, twice the 4096 codes
  std::vector<int32_t> keys(kSlots, -1), codes(kSlots);
  uint32_t next = end + 1;
  int width = variant.rootBits + 1;
  auto emit = [&](uint32_t code) {
    put(sink, code, width);
    // Tested before the new entry is stored: with rootBits 8, GIF turns to 10 bits after the code
    // sent while next is 512, TIFF at 511.
    if (next + variant.earlyChange >= (1u << width) && width < 12) width++;
  };
  emit(clear);
  if (size == 0) {
    emit(end);
    return;
  }
  uint32_t prefix = data[0];
  for (size_t i = 1; i < size; i++) {
    // A prefix stays below 4096, so a key fits in 20 bits and cannot equal -1, the mark of a free
    // slot.
    int32_t key = static_cast<int32_t>(prefix << 8 | data[i]);
    size_t slot = (static_cast<uint32_t>(key) * 2654435761u) % kSlots;
    while (keys[slot] != -1 && keys[slot] != key) slot = (slot + 1) % kSlots;
    if (keys[slot] == key) {
      prefix = static_cast<uint32_t>(codes[slot]);
      continue;
    }
    emit(prefix);
    prefix = data[i];
    if (next >= lastCode) {
      emit(clear);
      std::fill(keys.begin(), keys.end(), -1);
      next = end + 1;
      width = variant.rootBits + 1;
    } else {
      keys[slot] = key;
      codes[slot] = static_cast<int32_t>(next++);
    }
  }
  emit(prefix);
  emit(end);
}
