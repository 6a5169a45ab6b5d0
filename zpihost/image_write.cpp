// Encoding into memory, so that the file on disk is written in one go.
// PNG goes through WIC, offered 24-bit BGR or, with alpha, 32-bit BGRA; the
// resolution goes through SetResolution. Wine's encoders take no colour
// profile (SetColorContexts is not implemented), so the profile is put into
// the PNG bytes (iCCP) here. BMP, JPEG, TIFF and GIF are
// written in their own files (Wine's encoders have no BMP alpha, ignore the
// quality and the compression, and have no timing).
#include <objbase.h>
#include <stdio.h>
#include <string.h>

#include "image_io_private.h"
#include "byte_order.h"

// Fills one row without padding, so row must hold width * bytesPerPixel bytes. With 4 bytes a
// pixel, a picture without alpha gets 255 throughout.
void PutBgrRow(const Picture& picture, int32_t y, int bytesPerPixel, uint8_t* row) {
  for (int32_t x = 0; x < picture.width; x++) {
    const size_t at = static_cast<size_t>(y) * picture.width + x;
    uint8_t* pixel = row + x * bytesPerPixel;
    pixel[0] = picture.pixels[at * 3 + 2];
    pixel[1] = picture.pixels[at * 3 + 1];
    pixel[2] = picture.pixels[at * 3 + 0];
    if (bytesPerPixel == 4) pixel[3] = picture.alpha.empty() ? 255 : picture.alpha[at];
  }
}

namespace {

// The bitwise CRC-32 that PNG uses. Inverting at both ends lets an earlier result be passed in as
// crc to continue over more data; empty data returns crc unchanged.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// zlib data in stored blocks: the profile is small and needs no squeezing.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& data) {
  // The zlib header: deflate with a 32 KiB window, the two bytes read as one number being a
  // multiple of 31 as zlib demands.
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t at = 0;
  // Runs at least once, so empty data still yields the final block a reader needs. 70000 bytes
  // become a block of 65535 with flag 0 and one of 4465 with flag 1.
  do {
    size_t length = data.size() - at < 65535 ? data.size() - at : 65535;
    out.push_back(at + length == data.size() ? 1 : 0);
    PutLittle16(&out, static_cast<uint32_t>(length));
    // A stored block gives its length twice, the second time with all bits inverted, as a check.
    PutLittle16(&out, static_cast<uint32_t>(~length & 0xFFFF));
    out.insert(out.end(), data.begin() + at, data.begin() + at + length);
    at += length;
  } while (at < data.size());
  // Adler-32 over the unpacked data, stored high byte first, unlike the block lengths. The single
  // byte 1 gives a = 2 and b = 2, so 0x00020002.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) a = (a + byte) % 65521, b = (b + a) % 65521;
  PutBig32(&out, b << 16 | a);
  return out;
}

// An iCCP chunk straight after IHDR, where the format wants it.
void AddPngProfile(const std::vector<uint8_t>& profile, std::vector<uint8_t>* png) {
  // 8 bytes of signature, then IHDR: length 4, type 4, data 13 and CRC 4. If IHDR is not found
  // there, the PNG is left as it is, without the profile.
  const size_t afterHeader = 8 + 25;
  if (png->size() < afterHeader || memcmp(png->data() + 12, "IHDR", 4) != 0) return;
  // The chunk type, the profile name "ICC" with its NUL, and compression method 0, which is zlib.
  std::vector<uint8_t> body = {'i', 'C', 'C', 'P', 'I', 'C', 'C', 0, 0};
  std::vector<uint8_t> packed = StoredZlib(profile);
  body.insert(body.end(), packed.begin(), packed.end());
  std::vector<uint8_t> chunk;
  // The length leaves out the 4 bytes of the type, while the CRC below covers type and data.
  PutBig32(&chunk, static_cast<uint32_t>(body.size() - 4));
  chunk.insert(chunk.end(), body.begin(), body.end());
  PutBig32(&chunk, Crc32(body.data(), body.size()));
  png->insert(png->begin() + afterHeader, chunk.begin(), chunk.end());
}

// WIC wants this order: Initialize, then the frame's settings, then rows from top to bottom, then
// Commit. The first failure in hr skips the remaining steps but not the releases.
HRESULT WriteWicFrame(IWICBitmapEncoder* encoder, const PictureFile& file, const Picture& picture) {
  IWICBitmapFrameEncode* frame = nullptr;
  IPropertyBag2* options = nullptr;
  HRESULT hr = encoder->CreateNewFrame(&frame, &options);
  if (SUCCEEDED(hr)) hr = frame->Initialize(options);
  const UINT width = static_cast<UINT>(picture.width), height = static_cast<UINT>(picture.height);
  if (SUCCEEDED(hr)) hr = frame->SetSize(width, height);
  if (SUCCEEDED(hr) && file.dpiX > 0 && file.dpiY > 0) hr = frame->SetResolution(file.dpiX, file.dpiY);
  const int alpha = !picture.alpha.empty();
  WICPixelFormatGUID pixelFormat = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  // The encoder may replace the format with the nearest one it supports, so the bytes per pixel
  // come from what it put back, not from what was asked. Anything but the two layouts PutBgrRow
  // can fill is an error.
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&pixelFormat);
  const int bytesPerPixel = IsEqualGUID(pixelFormat, GUID_WICPixelFormat32bppBGRA) ? 4 : 3;
  if (SUCCEEDED(hr) && !IsEqualGUID(pixelFormat, GUID_WICPixelFormat24bppBGR) && bytesPerPixel != 4) {
    hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  std::vector<uint8_t> row(static_cast<size_t>(width) * bytesPerPixel);
  for (UINT y = 0; SUCCEEDED(hr) && y < height; y++) {
    PutBgrRow(picture, static_cast<int32_t>(y), bytesPerPixel, row.data());
    hr = frame->WritePixels(1, static_cast<UINT>(row.size()), static_cast<UINT>(row.size()),
                            row.data());
  }
  if (SUCCEEDED(hr)) hr = frame->Commit();
  ReleaseCom(&options);
  ReleaseCom(&frame);
  return hr;
}

// Writes the first frame alone; EncodePictureFile has made sure there is one.
HRESULT EncodeWithWic(ImageFormat format, const PictureFile& file, std::vector<uint8_t>* bytes) {
  IStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  // TRUE ties the memory to the stream: the last release frees it, so the bytes are copied out
  // before that.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (SUCCEEDED(hr)) hr = imagingFactory->CreateEncoder(*ContainerOfFormat(format), nullptr, &encoder);
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
  if (SUCCEEDED(hr)) hr = WriteWicFrame(encoder, file, file.frames[0]);
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  HGLOBAL memory = nullptr;
  if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(stream, &memory);
  STATSTG stat = {};
  // The memory block may be larger than what was written, so the length comes from the stream.
  if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (SUCCEEDED(hr)) {
    const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(memory));
    if (data == nullptr) {
      hr = E_OUTOFMEMORY;
    } else {
      bytes->assign(data, data + stat.cbSize.QuadPart);
      GlobalUnlock(memory);
    }
  }
  ReleaseCom(&encoder);
  ReleaseCom(&stream);
  return hr;
}

}  // namespace

int EncodePictureFile(ImageFormat format, const PictureFile& file, const EncodeOptions& options,
                      std::vector<uint8_t>* bytes, std::string* reason) {
  bytes->clear();
  // This check also lets the encoders below use frames[0] without testing for it.
  if (ContainerOfFormat(format) == nullptr || file.frames.empty()) {
    *reason = std::string("not a format this program writes (") + kOutputExtensions + ")";
    return 0;
  }
  if (format == kFormatGif) return EncodeGif(file, bytes, reason);
  if (format == kFormatBmp) {
    EncodeBmp(file, bytes);
    return 1;
  }
  if (format == kFormatTiff) {
    EncodeTiff(file, bytes);
    return 1;
  }
  if (format == kFormatJpeg) {
    EncodeJpeg(file, options.jpegQuality, bytes);
    return 1;
  }
  HRESULT hr = EncodeWithWic(format, file, bytes);
  if (FAILED(hr)) {
    char text[80];
    snprintf(text, sizeof text, "the encoder failed (error 0x%08lx)", hr);
    *reason = hr == E_OUTOFMEMORY ? "out of memory while encoding" : text;
    return 0;
  }
  // Works on the finished PNG, since the chunk is inserted between chunks the encoder has already
  // written.
  if (!file.iccProfile.empty()) AddPngProfile(file.iccProfile, bytes);
  return 1;
}
