// BMP read and written here: the only format the program handles on its
// own, small enough to need no imaging library. Nothing Windows-specific,
// so that the native build checks it under the sanitizers too.
#include <stdio.h>
#include <string.h>

#include "image_io.h"

namespace {

const uint32_t kCompressionNone = 0;       // BI_RGB
const uint32_t kCompressionBitfields = 3;  // BI_BITFIELDS

// The top byte is cast before its shift, since as an int a value of 0x80 or more would run into
// the sign bit. Bytes 36 00 0C 00 give 0x000C0036.
uint32_t Little32(const uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

uint16_t Little16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

void PutLittle16(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void PutLittle32(std::vector<uint8_t>* out, uint32_t value) {
  PutLittle16(out, value & 0xFFFF);
  PutLittle16(out, value >> 16);
}

// Returns 0 so that a caller can give its reason and fail in one statement.
int Unsupported(const char* what, std::string* reason) {
  *reason = std::string("a kind of BMP zpihost does not read (") + what +
            "); the charcoal command reads it";
  return 0;
}

// The masks of a 32-bit BI_BITFIELDS file: after a 40-byte header, or in a
// longer one. 1 when they are the usual BGRA ones; alpha says whether the
// alpha mask is there.
int ReadMasks(const uint8_t* data, size_t size, uint32_t headerSize, int* alpha,
              uint32_t* masksEnd) {
  // Byte 54 in both layouts: the masks follow a 40-byte header directly, and a longer header holds
  // them at the same place.
  const size_t at = 14 + 40;
  // Headers of 56 bytes or more have a fourth mask, for alpha. With a 40-byte header the three
  // masks end at byte 66; a 108-byte header ends at 122.
  const size_t count = headerSize >= 56 ? 4 : 3;
  *masksEnd = static_cast<uint32_t>(headerSize > 40 ? 14 + headerSize : at + 4 * count);
  if (size < at + 4 * count) return 0;
  *alpha = count == 4 && Little32(data + at + 12) == 0xFF000000u;
  // A fourth mask of 0 is accepted as a file without alpha; one that is neither 0 nor the top byte
  // is refused.
  return Little32(data + at) == 0x00FF0000u && Little32(data + at + 4) == 0x0000FF00u &&
         Little32(data + at + 8) == 0x000000FFu &&
         (count == 3 || *alpha || Little32(data + at + 12) == 0);
}

}  // namespace

int IsBmpPath(const std::wstring& path) {
  const size_t length = path.size();
  // The length is tested first so that length - 5 cannot wrap. A bare ".bmp", alone or after a
  // slash, has no name and does not count.
  if (length <= 4 || path[length - 5] == L'/' || path[length - 5] == L'\\') return 0;
  const wchar_t* extension = path.c_str() + length - 4;
  const wchar_t lower[] = L".bmp", upper[] = L".BMP";
  for (int i = 0; i < 4; i++) {
    // Each character may be of either case, so ".Bmp" matches too.
    if (extension[i] != lower[i] && extension[i] != upper[i]) return 0;
  }
  return 1;
}

// On failure returns 0 with the reason set. The picture is not touched until all the checks have
// passed.
int DecodeBmp(const uint8_t* data, size_t size, Picture* picture, std::string* reason) {
  if (size < 2 || data[0] != 'B' || data[1] != 'M') return *reason = "not a BMP file", 0;
  const std::string damaged = "the image is damaged";
  if (size < 14 + 4) return *reason = damaged, 0;
  const uint32_t offset = Little32(data + 10);
  const uint32_t headerSize = Little32(data + 14);
  if (headerSize == 12) return Unsupported("an OS/2 header", reason);
  // The size is at least 18 here, so size - 14 cannot wrap. A header that passes has all the
  // fields read below.
  if (headerSize < 40 || headerSize > size - 14) return *reason = damaged, 0;
  const int32_t width = static_cast<int32_t>(Little32(data + 18));
  const int32_t height = static_cast<int32_t>(Little32(data + 22));
  const uint16_t bits = Little16(data + 28);
  const uint32_t compression = Little32(data + 30);
  // A negative height means rows stored from the top. INT32_MIN is refused because its positive
  // counterpart does not fit the picture's int32_t height.
  if (Little16(data + 26) != 1 || width <= 0 || height == 0 || height == INT32_MIN) {
    return *reason = damaged, 0;
  }
  if (bits != 24 && bits != 32) {
    char what[40];
    snprintf(what, sizeof what, "%u bits a pixel", bits);
    return Unsupported(what, reason);
  }
  int alpha = 0;
  // The earliest byte at which pixels may begin; ReadMasks moves it past masks that follow the
  // header.
  uint32_t pixelsStart = 14 + headerSize;
  if (compression == kCompressionBitfields && bits == 32) {
    if (!ReadMasks(data, size, headerSize, &alpha, &pixelsStart)) {
      return Unsupported("colour masks other than 8 bits each", reason);
    }
  } else if (compression != kCompressionNone) {
    return Unsupported("compressed", reason);
  }
  const uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  // Checked before the stride is worked out and the pixel buffers are allocated.
  if (!FitsHost(static_cast<uint64_t>(width), rows, 1)) {
    char text[80];
    snprintf(text, sizeof text, "too large to load (%d x %llu)", width,
             static_cast<unsigned long long>(rows));
    return *reason = text, 0;
  }
  const uint64_t bytesPerPixel = bits / 8;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, stored as 16.
  const uint64_t stride = (width * bytesPerPixel + 3) & ~uint64_t{3};
  // The offset is compared with the size before the subtraction, which would otherwise wrap to a
  // huge remainder.
  if (offset < pixelsStart || offset > size || stride * rows > size - offset) {
    return *reason = damaged, 0;
  }
  picture->width = width;
  picture->height = static_cast<int32_t>(rows);
  picture->pixels.assign(static_cast<size_t>(width) * rows * 3, 0);
  picture->alpha.assign(alpha ? static_cast<size_t>(width) * rows : 0, 0);
  int opaque = 1;
  // Here y counts from the top. In a bottom-up file of 3 rows, y = 0 reads stored row 2.
  for (uint64_t y = 0; y < rows; y++) {
    // Rows are stored bottom-up unless the height is negative.
    const uint8_t* in = data + offset + stride * (height < 0 ? y : rows - 1 - y);
    uint8_t* out = &picture->pixels[static_cast<size_t>(y * width * 3)];
    for (int32_t x = 0; x < width; x++, in += bytesPerPixel, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (alpha) {
        picture->alpha[static_cast<size_t>(y * width + x)] = in[3];
        // Stays 1 only while each alpha value seen is 255.
        opaque &= in[3] == 255;
      }
    }
  }
  // An alpha plane that is 255 throughout is dropped, so EncodeBmp would write such a picture with
  // 24 bits.
  if (opaque) picture->alpha.clear();
  return 1;
}

// An alpha plane, if there is one, must have a value for each pixel; its presence selects 32 bits
// and the longer header.
void EncodeBmp(const Picture& picture, std::vector<uint8_t>* bytes) {
  const int alpha = !picture.alpha.empty();
  const uint32_t headerSize = alpha ? 108 : 40;
  const uint32_t stride = alpha ? picture.width * 4 : (picture.width * 3 + 3) & ~3u;
  const uint32_t dataSize = stride * picture.height;
  const uint32_t offset = 14 + headerSize;
  bytes->clear();
  bytes->push_back('B');
  bytes->push_back('M');
  // The size of the whole file: a 5 x 2 picture without alpha has 2 rows of 16 bytes after 54
  // header bytes, so 86.
  PutLittle32(bytes, offset + dataSize);
  PutLittle32(bytes, 0);
  PutLittle32(bytes, offset);
  PutLittle32(bytes, headerSize);
  PutLittle32(bytes, static_cast<uint32_t>(picture.width));
  // Written as a positive height, which is why the loop below stores the rows from the bottom up.
  PutLittle32(bytes, static_cast<uint32_t>(picture.height));
  PutLittle16(bytes, 1);
  PutLittle16(bytes, alpha ? 32 : 24);
  PutLittle32(bytes, alpha ? kCompressionBitfields : kCompressionNone);
  PutLittle32(bytes, dataSize);
  PutLittle32(bytes, 0);  // no resolution
  PutLittle32(bytes, 0);
  PutLittle32(bytes, 0);
  PutLittle32(bytes, 0);
  if (alpha) {
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) {
      PutLittle32(bytes, mask);
    }
    PutLittle32(bytes, 0x73524742);      // 'sRGB'
    // Fills the header to its stated size: 40 bytes, 16 of masks, 4 of colour space and these 48
    // make 108.
    bytes->insert(bytes->end(), 48, 0);  // endpoints and gamma, unused with sRGB
  }
  const size_t start = bytes->size();
  // The zero fill also supplies the padding at the row ends, which the loop does not write.
  bytes->resize(start + dataSize, 0);
  const int bytesPerPixel = alpha ? 4 : 3;
  for (int32_t y = 0; y < picture.height; y++) {
    uint8_t* out = &(*bytes)[start + static_cast<size_t>(picture.height - 1 - y) * stride];
    const size_t row = static_cast<size_t>(y) * picture.width;
    for (int32_t x = 0; x < picture.width; x++, out += bytesPerPixel) {
      const uint8_t* in = &picture.pixels[(row + x) * 3];
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (alpha) out[3] = picture.alpha[row + x];
    }
  }
}
