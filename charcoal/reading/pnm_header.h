// A PNM header read as libvips' loader reads it (the magic, width, height,
// the largest value or PFM's scale, then the rest of that line), and whether
// the data after it holds every value the header declares: libvips draws
// the values an ASCII file lacks as zeros and the bits a short PBM lacks as
// ones, so a header alone gave a picture of nothing, and 17 bytes asked for
// nine million values. ASCII values are counted as libvips reads them:
// runs of non-space, a '#' after space starting a comment to the line's end.
#pragma once

#include <stdint.h>

#include <string>

#include "picture_bytes.h"

struct PnmHeader {
  uint64_t width = 0, height = 0;
  int bands = 1;        // 3 for P3, P6 and PF
  int ascii = 0;        // P1, P2, P3
  int bits = 8;         // a value's: 1 (PBM), 8, 16, 32
  uint64_t dataAt = 0;  // where the values start
};

// 1 with the header, 0 when the bytes start with no PNM magic and size.
int ReadPnmHeader(const PictureBytes& bytes, PnmHeader* header);

// 1 when the bytes after the header hold width x height x bands values; 0
// with the reason in the user's terms.
int CheckPnmData(const PictureBytes& bytes, const PnmHeader& header, std::string* reason);
