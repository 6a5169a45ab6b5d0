// Pictures as the effect takes them: 8-bit RGB (three bytes a pixel in the
// order R, G, B, rows top to bottom, no padding), with the alpha channel
// kept beside; and plain BMP files, the one format the program reads and
// writes on its own (the charcoal command reads and writes every other).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// FitsHost, the largest picture the host takes.
#include "frame_exchange.h"

struct Picture {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;  // width x height x 3 bytes
  std::vector<uint8_t> alpha;   // width x height bytes; empty when opaque
};

// 1 when path names a BMP file by its extension (letter case ignored).
int IsBmpPath(const std::wstring& path);

// A BMP file's picture: 24-bit, or 32-bit (its alpha when the header has an
// alpha mask and some pixel is not opaque), bottom-up or top-down. The size
// is checked before anything of it is allocated. 0 and a reason (without
// the file's name) for anything else.
int DecodeBmp(const uint8_t* data, size_t size, Picture* picture, std::string* reason);

// The BMP file of a picture: 24-bit, or 32-bit with an alpha mask when the
// picture has alpha.
void EncodeBmp(const Picture& picture, std::vector<uint8_t>* bytes);
