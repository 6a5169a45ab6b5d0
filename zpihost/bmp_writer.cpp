// BMP output written here rather than by WIC: Wine's encoder has no alpha.
// Bottom-up rows; 24-bit without alpha, else 32-bit with a V4 header whose
// masks say where alpha is; the resolution in pixels a metre.
#include "byte_order.h"
#include "image_io.h"

void EncodeBmp(const PictureFile& file, std::vector<uint8_t>* bytes) {
  const Picture& picture = file.frames[0];
  const int alpha = !picture.alpha.empty();
  const uint32_t headerSize = alpha ? 108 : 40;
  const uint32_t stride = alpha ? picture.width * 4 : (picture.width * 3 + 3) & ~3u;
  const uint32_t dataSize = stride * picture.height;
  const uint32_t offset = 14 + headerSize;
  bytes->clear();
  bytes->push_back('B');
  bytes->push_back('M');
  PutLittle32(bytes, offset + dataSize);
  PutLittle32(bytes, 0);
  PutLittle32(bytes, offset);
  PutLittle32(bytes, headerSize);
  PutLittle32(bytes, static_cast<uint32_t>(picture.width));
  PutLittle32(bytes, static_cast<uint32_t>(picture.height));
  PutLittle16(bytes, 1);
  PutLittle16(bytes, alpha ? 32 : 24);
  PutLittle32(bytes, alpha ? 3 : 0);  // BI_BITFIELDS or BI_RGB
  PutLittle32(bytes, dataSize);
  PutLittle32(bytes, static_cast<uint32_t>(file.dpiX / 0.0254 + 0.5));
  PutLittle32(bytes, static_cast<uint32_t>(file.dpiY / 0.0254 + 0.5));
  PutLittle32(bytes, 0);
  PutLittle32(bytes, 0);
  if (alpha) {
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) {
      PutLittle32(bytes, mask);
    }
    PutLittle32(bytes, 0x73524742);  // 'sRGB'
    bytes->insert(bytes->end(), 48, 0);  // endpoints and gamma, unused with sRGB
  }
  size_t start = bytes->size();
  bytes->resize(start + dataSize, 0);
  for (int32_t y = 0; y < picture.height; y++) {
    PutBgrRow(picture, y, alpha ? 4 : 3,
              &(*bytes)[start + static_cast<size_t>(picture.height - 1 - y) * stride]);
  }
}
