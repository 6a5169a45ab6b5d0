// Formats by extension and container, the imaging factory, and the size
// limit every reader checks before it allocates.
#include "image_io.h"

#include <stdio.h>
#include <wchar.h>

#include "image_io_private.h"

const char kOutputExtensions[] = ".png, .jpg, .jpeg, .bmp, .tif, .tiff, .gif";

IWICImagingFactory* imagingFactory = nullptr;

namespace {

int comStarted = 0;

struct FormatName {
  const wchar_t* extension;
  ImageFormat format;
};

// The first extension of each format is its usual one.
const FormatName kFormatNames[] = {
    {L".png", kFormatPng},  {L".jpg", kFormatJpeg}, {L".jpeg", kFormatJpeg},
    {L".bmp", kFormatBmp},  {L".tif", kFormatTiff}, {L".tiff", kFormatTiff},
    {L".gif", kFormatGif},
};

}  // namespace

int PictureFits(uint64_t width, uint64_t height, uint64_t frames) {
  if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) return 0;
  // Each frame is held whole several times over (decoded, as a source
  // buffer and as a result), so an animation gets the same budget in all.
  return width * height <= kMaxPicturePixels && width * height * frames <= 2 * kMaxPicturePixels;
}

const GUID* ContainerOfFormat(ImageFormat format) {
  switch (format) {
    case kFormatPng: return &GUID_ContainerFormatPng;
    case kFormatJpeg: return &GUID_ContainerFormatJpeg;
    case kFormatBmp: return &GUID_ContainerFormatBmp;
    case kFormatTiff: return &GUID_ContainerFormatTiff;
    case kFormatGif: return &GUID_ContainerFormatGif;
    default: return nullptr;
  }
}

ImageFormat FormatOfContainer(const GUID& container) {
  for (int f = kFormatPng; f <= kFormatGif; f++) {
    if (IsEqualGUID(container, *ContainerOfFormat(static_cast<ImageFormat>(f)))) {
      return static_cast<ImageFormat>(f);
    }
  }
  return kFormatNone;
}

ImageFormat ImageFormatOfPath(const std::wstring& path) {
  size_t dot = path.find_last_of(L'.');
  size_t slash = path.find_last_of(L"\\/");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && slash > dot)) {
    return kFormatNone;
  }
  for (const FormatName& name : kFormatNames) {
    if (_wcsicmp(path.c_str() + dot, name.extension) == 0) return name.format;
  }
  return kFormatNone;
}

const wchar_t* ExtensionOfFormat(ImageFormat format) {
  for (const FormatName& name : kFormatNames) {
    if (name.format == format) return name.extension;
  }
  return L"";
}

int ImageFormatHoldsFrames(ImageFormat format) {
  return format == kFormatGif || format == kFormatTiff;
}

int StartImageIo(std::string* error) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  comStarted = SUCCEEDED(hr);
  hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                        IID_IWICImagingFactory, reinterpret_cast<void**>(&imagingFactory));
  if (FAILED(hr)) {
    char text[100];
    snprintf(text, sizeof text, "cannot start the imaging component (error 0x%08lx)", hr);
    *error = text;
    StopImageIo();
    return 0;
  }
  return 1;
}

void StopImageIo(void) {
  ReleaseCom(&imagingFactory);
  if (comStarted) CoUninitialize();
  comStarted = 0;
}
