// Single-page TIFF files joined into one multi-page TIFF, each page at its
// own size: libvips writes the pages of one file only at one size. Each file
// is copied whole behind the ones before it, every offset in it moved by
// where it now starts, and the pages' directories linked in order. Classic
// TIFF in either byte order, pages without sub-directories (as libvips
// writes them).
#pragma once

#include <stdint.h>

#include <vector>

// 0 when a file is not such a TIFF (or the whole passes 4 GB).
int JoinTiffs(const std::vector<std::vector<uint8_t>>& files, std::vector<uint8_t>* joined);
