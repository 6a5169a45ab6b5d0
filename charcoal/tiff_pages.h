// The pages of a TIFF file in one walk of its directories, and the file
// shown to a reader as if one page were its first and only: libtiff finds
// page N by walking the N directories before it, so reading every page of a
// long file through libvips took time that grew with the square of the
// pages. Classic and BigTIFF, either byte order.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct TiffPages {
  uint8_t* data = nullptr;  // the file, writable (a private copy or mapping)
  size_t size = 0;
  int big = 0;                    // BigTIFF: 8-byte offsets
  int littleEndian = 1;           // "II"
  std::vector<uint64_t> offsets;  // each page's directory, in order
};

// 1 with the pages found when data holds a TIFF whose directories all lie in
// the file, none twice; 0 otherwise (left to libvips to say why).
int FindTiffPages(uint8_t* data, size_t size, TiffPages* pages);

// From now on the file starts at page and ends after it.
void ShowTiffPage(TiffPages* pages, size_t page);
