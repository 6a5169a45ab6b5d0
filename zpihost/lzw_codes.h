// LZW compression as GIF and TIFF use it; they differ only in where the code
// width grows and the table starts over (TIFF one code earlier) and in how
// the codes are packed, which the caller does.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct LzwVariant {
  int rootBits;     // bits of a literal: a GIF's minimum code size, 8 for TIFF
  int earlyChange;  // 1 for TIFF: widths grow one code earlier
};

// Calls put for every code, from the clear code at the start to the end
// code, with the width it is written in.
void CompressLzw(const uint8_t* data, size_t size, LzwVariant variant,
                 void (*put)(void* sink, uint32_t code, int width), void* sink);
