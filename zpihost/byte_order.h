// Appending numbers to a file being built, in either byte order.
#pragma once

#include <stdint.h>

#include <vector>

// Values are appended at the end of out, cut to their low 16 or 32 bits. The 32-bit functions pass
// two halves to the 16-bit ones: 0x01020304 becomes 04 03 02 01 from PutLittle32, 01 02 03 04 from
// PutBig32.
inline void PutLittle16(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutLittle32(std::vector<uint8_t>* out, uint32_t value) {
  PutLittle16(out, value & 0xFFFF);
  PutLittle16(out, value >> 16);
}

inline void PutBig16(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value >> 8));
  out->push_back(static_cast<uint8_t>(value));
}

inline void PutBig32(std::vector<uint8_t>* out, uint32_t value) {
  PutBig16(out, value >> 16);
  PutBig16(out, value & 0xFFFF);
}
