// The pages of a TIFF file in one walk of its directories, and the file
// shown to a reader as if one page were its first and only: libtiff finds
// page N by walking the N directories before it, so reading every page of a
// long file through libvips took time that grew with the square of the
// pages. Classic and BigTIFF, either byte order. Only the directories are
// read, wherever the bytes are.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "picture_bytes.h"

struct TiffPages {
  int big = 0;                         // BigTIFF: 8-byte offsets
  int littleEndian = 1;                // "II"
  std::vector<uint64_t> offsets;       // each page's directory, in order
  std::vector<uint64_t> nextPointers;  // where each directory gives the next one's
  int cutShort = 0;                    // a directory lies beyond the end: the file was cut off
};

// 1 with the pages found when bytes hold a TIFF whose directories all lie
// in them, none twice; 0 otherwise (left to libvips to say why, but for a
// file cut short, which libtiff reads as the pages before the cut).
int FindTiffPages(const PictureBytes& bytes, TiffPages* pages);

// What to show over the bytes so that they start at page and end after it:
// the first directory's offset and the page's pointer to the next.
std::vector<BytePatch> ShowTiffPage(const TiffPages& pages, size_t page);
