// Metadata read straight from a file's bytes where the platform decoder
// gives none, or gives it too late: the size a PNG or BMP declares (Wine
// decodes those whole before saying anything), the EXIF orientation (JPEG
// APP1, PNG eXIf, TIFF IFD0), a JPEG's colour profile (APP2), a TIFF's
// compression tag and a GIF's loop count. Every read is bounds-checked;
// anything out of place counts as absent. One walk over a JPEG's segments,
// ForEachJpegSegment, serves the orientation and the profile.
#include "image_io.h"

#include <stdlib.h>
#include <string.h>

namespace {

const uint16_t kTagCompression = 259;
const uint16_t kTagOrientation = 274;

struct ByteView {
  const uint8_t* data;
  size_t size;
};

int ReadU16(ByteView view, size_t at, int bigEndian, uint32_t* value) {
  if (at > view.size || view.size - at < 2) return 0;
  const uint8_t* p = view.data + at;
  *value = bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
  return 1;
}

int ReadU32(ByteView view, size_t at, int bigEndian, uint32_t* value) {
  uint32_t high = 0, low = 0;
  if (!ReadU16(view, at, bigEndian, bigEndian ? &high : &low) ||
      !ReadU16(view, at + 2, bigEndian, bigEndian ? &low : &high)) {
    return 0;
  }
  *value = high << 16 | low;
  return 1;
}

// A SHORT tag of a TIFF structure's first IFD; fallback when absent.
uint32_t FindTiffShortTag(ByteView tiff, uint16_t tag, uint32_t fallback) {
  if (tiff.size < 8) return fallback;
  int bigEndian = memcmp(tiff.data, "MM\0*", 4) == 0;
  if (!bigEndian && memcmp(tiff.data, "II*\0", 4) != 0) return fallback;
  uint32_t ifd = 0, count = 0;
  if (!ReadU32(tiff, 4, bigEndian, &ifd) || !ReadU16(tiff, ifd, bigEndian, &count)) {
    return fallback;
  }
  for (uint32_t i = 0; i < count; i++) {
    size_t entry = static_cast<size_t>(ifd) + 2 + i * 12;
    uint32_t id = 0, type = 0, value = 0;
    if (!ReadU16(tiff, entry, bigEndian, &id) || !ReadU16(tiff, entry + 2, bigEndian, &type)) {
      return fallback;
    }
    if (id == tag && type == 3 && ReadU16(tiff, entry + 8, bigEndian, &value)) return value;
  }
  return fallback;
}

uint32_t OrientationOfTiff(ByteView tiff) {
  uint32_t orientation = FindTiffShortTag(tiff, kTagOrientation, 1);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// visit(marker, body) for each marker segment before the image data, until
// it answers false or a segment runs past the end.
template <typename Visit>
void ForEachJpegSegment(ByteView jpeg, Visit visit) {
  size_t at = 2;  // after SOI
  uint32_t length = 0;
  while (at + 4 <= jpeg.size && jpeg.data[at] == 0xFF) {
    const uint8_t marker = jpeg.data[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // image data: no metadata after it
    if (!ReadU16(jpeg, at + 2, 1, &length) || length < 2 || at + 2 + length > jpeg.size) break;
    if (!visit(marker, ByteView{jpeg.data + at + 4, length - 2u})) break;
    at += 2 + length;
  }
}

uint32_t OrientationOfJpeg(ByteView jpeg) {
  uint32_t orientation = 1;
  ForEachJpegSegment(jpeg, [&](uint8_t marker, ByteView body) {
    if (marker != 0xE1 || body.size < 6 || memcmp(body.data, "Exif\0\0", 6) != 0) return true;
    orientation = OrientationOfTiff(ByteView{body.data + 6, body.size - 6});
    return false;
  });
  return orientation;
}

// The ICC_PROFILE APP2 segments in their sequence order.
std::vector<uint8_t> ProfileOfJpeg(ByteView jpeg) {
  std::vector<std::vector<uint8_t>> parts;
  bool numbered = true;
  ForEachJpegSegment(jpeg, [&](uint8_t marker, ByteView body) {
    if (marker != 0xE2 || body.size < 14 || memcmp(body.data, "ICC_PROFILE\0", 12) != 0) {
      return true;
    }
    const size_t number = body.data[12], count = body.data[13];
    numbered = number != 0 && number <= count;
    if (numbered) {
      parts.resize(count);
      parts[number - 1].assign(body.data + 14, body.data + body.size);
    }
    return numbered;
  });
  if (!numbered) return {};
  std::vector<uint8_t> profile;
  for (const std::vector<uint8_t>& part : parts) {
    if (part.empty()) return {};
    profile.insert(profile.end(), part.begin(), part.end());
  }
  return profile;
}

uint32_t OrientationOfPng(ByteView png) {
  size_t at = 8;
  uint32_t length = 0;
  while (ReadU32(png, at, 1, &length) && at + 12 + static_cast<size_t>(length) <= png.size) {
    const uint8_t* type = png.data + at + 4;
    if (memcmp(type, "eXIf", 4) == 0) return OrientationOfTiff(ByteView{type + 4, length});
    if (memcmp(type, "IDAT", 4) == 0) break;
    at += 12 + static_cast<size_t>(length);
  }
  return 1;
}

}  // namespace

int FindDeclaredSize(const std::vector<uint8_t>& bytes, uint64_t* width, uint64_t* height) {
  ByteView view{bytes.data(), bytes.size()};
  uint32_t w = 0, h = 0;
  if (bytes.size() >= 24 && memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    if (!ReadU32(view, 16, 1, &w) || !ReadU32(view, 20, 1, &h)) return 0;
  } else if (bytes.size() >= 26 && bytes[0] == 'B' && bytes[1] == 'M') {
    uint32_t header = 0;
    if (!ReadU32(view, 14, 0, &header) || header < 40) return 0;
    ReadU32(view, 18, 0, &w);
    ReadU32(view, 22, 0, &h);
    // Rows may run top-down, with the height negative.
    w = static_cast<uint32_t>(abs(static_cast<int32_t>(w)));
    h = static_cast<uint32_t>(abs(static_cast<int32_t>(h)));
  } else {
    return 0;
  }
  *width = w;
  *height = h;
  return 1;
}

int32_t FindExifOrientation(const std::vector<uint8_t>& bytes, ImageFormat format) {
  ByteView view{bytes.data(), bytes.size()};
  switch (format) {
    case kFormatJpeg: return static_cast<int32_t>(OrientationOfJpeg(view));
    case kFormatPng: return static_cast<int32_t>(OrientationOfPng(view));
    case kFormatTiff: return static_cast<int32_t>(OrientationOfTiff(view));
    default: return 1;
  }
}

std::vector<uint8_t> FindJpegProfile(const std::vector<uint8_t>& bytes) {
  return ProfileOfJpeg(ByteView{bytes.data(), bytes.size()});
}

int32_t FindTiffCompression(const std::vector<uint8_t>& bytes) {
  return static_cast<int32_t>(FindTiffShortTag(ByteView{bytes.data(), bytes.size()},
                                                kTagCompression, 0));
}

int32_t FindGifLoopCount(const std::vector<uint8_t>& bytes) {
  ByteView gif{bytes.data(), bytes.size()};
  if (gif.size < 13 || memcmp(gif.data, "GIF", 3) != 0) return -1;
  size_t at = 13;
  if (gif.data[10] & 0x80) at += 3u << ((gif.data[10] & 7) + 1);  // global colour table
  // The loop block comes before the first image in every file that has one.
  while (at + 2 <= gif.size && gif.data[at] == 0x21) {
    uint8_t label = gif.data[at + 1];
    size_t block = at + 2;
    if (label == 0xFF && block + 12 + 4 <= gif.size && gif.data[block] == 11 &&
        memcmp(gif.data + block + 1, "NETSCAPE2.0", 11) == 0 && gif.data[block + 12] >= 3 &&
        gif.data[block + 13] == 1) {
      return gif.data[block + 14] | gif.data[block + 15] << 8;
    }
    while (block < gif.size && gif.data[block] != 0) block += 1 + gif.data[block];
    at = block + 1;
  }
  return -1;
}

void OrientPicture(Picture* picture, int32_t orientation) {
  if (orientation < 2 || orientation > 8) return;
  const int32_t w = picture->width, h = picture->height;
  const int swap = orientation >= 5;
  const int32_t outWidth = swap ? h : w, outHeight = swap ? w : h;
  const int hasAlpha = !picture->alpha.empty();
  std::vector<uint8_t> pixels(picture->pixels.size()), alpha(picture->alpha.size());
  for (int32_t y = 0; y < outHeight; y++) {
    for (int32_t x = 0; x < outWidth; x++) {
      // The stored pixel that the upright picture shows at (x, y).
      int32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      size_t from = static_cast<size_t>(sy) * w + sx, to = static_cast<size_t>(y) * outWidth + x;
      memcpy(&pixels[to * 3], &picture->pixels[from * 3], 3);
      if (hasAlpha) alpha[to] = picture->alpha[from];
    }
  }
  picture->width = outWidth;
  picture->height = outHeight;
  picture->pixels.swap(pixels);
  picture->alpha.swap(alpha);
}
