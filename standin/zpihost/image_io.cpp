// Reading and writing through WIC. Every picture is converted to 24-bit RGB
// on the way in; on the way out each encoder is offered 24-bit BGR and given
// whatever it settles on (a GIF encoder wants an 8-bit palette, made here
// from the picture itself).
#include "image_io.h"

#include <windows.h>
#include <wincodec.h>

#include <stdio.h>
#include <string.h>

const char kOutputExtensions[] = ".png, .jpg, .jpeg, .bmp, .tif, .tiff, .gif";

namespace {

IWICImagingFactory* imagingFactory = nullptr;
int comStarted = 0;

struct FormatName {
  const char* extension;
  ImageFormat format;
};

const FormatName kFormatNames[] = {
    {".png", kFormatPng},   {".jpg", kFormatJpeg},  {".jpeg", kFormatJpeg},
    {".bmp", kFormatBmp},   {".tif", kFormatTiff},  {".tiff", kFormatTiff},
    {".gif", kFormatGif},
};

template <typename T>
void ReleaseCom(T** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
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

std::wstring WidePath(const char* path) {
  int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  std::wstring wide(length > 0 ? length : 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], length);
  wide.resize(wcslen(wide.c_str()));
  return wide;
}

// A number from a metadata block, or fallback when it is absent.
int ReadMetadataNumber(IWICMetadataQueryReader* reader, const wchar_t* name, int fallback) {
  if (reader == nullptr) return fallback;
  PROPVARIANT value;
  PropVariantInit(&value);
  int result = fallback;
  if (SUCCEEDED(reader->GetMetadataByName(name, &value))) {
    if (value.vt == VT_UI1) result = value.bVal;
    if (value.vt == VT_UI2) result = value.uiVal;
    if (value.vt == VT_UI4) result = static_cast<int>(value.ulVal);
  }
  PropVariantClear(&value);
  return result;
}

// Copies a frame's pixels out in the given 3- or 4-byte format.
int CopyFramePixels(IWICBitmapSource* frame, REFWICPixelFormatGUID format, int bytesPerPixel,
                    UINT* width, UINT* height, std::vector<uint8_t>* pixels) {
  IWICBitmapSource* converted = nullptr;
  if (FAILED(frame->GetSize(width, height)) || *width == 0 || *height == 0) return 0;
  if (FAILED(WICConvertBitmapSource(format, frame, &converted))) return 0;
  UINT stride = *width * bytesPerPixel;
  pixels->assign(static_cast<size_t>(stride) * *height, 0);
  HRESULT hr = converted->CopyPixels(nullptr, stride, static_cast<UINT>(pixels->size()),
                                     pixels->data());
  ReleaseCom(&converted);
  return SUCCEEDED(hr);
}

// A frame as 24-bit RGB. Wine's converter cannot make RGB from every
// format (palette PNGs among them), but it makes 32-bit BGRA from all.
int CopyFrameRgb(IWICBitmapSource* frame, UINT* width, UINT* height,
                 std::vector<uint8_t>* pixels) {
  if (CopyFramePixels(frame, GUID_WICPixelFormat24bppRGB, 3, width, height, pixels)) return 1;
  std::vector<uint8_t> bgra;
  if (!CopyFramePixels(frame, GUID_WICPixelFormat32bppBGRA, 4, width, height, &bgra)) return 0;
  size_t count = static_cast<size_t>(*width) * *height;
  pixels->assign(count * 3, 0);
  for (size_t i = 0; i < count; i++) {
    (*pixels)[i * 3 + 0] = bgra[i * 4 + 2];
    (*pixels)[i * 3 + 1] = bgra[i * 4 + 1];
    (*pixels)[i * 3 + 2] = bgra[i * 4 + 0];
  }
  return 1;
}

// GIF frames are patches laid onto a logical screen, each with a disposal
// rule for what the next frame starts from; compose them so that every
// frame handed out is the whole picture a viewer would show.
int ReadGifFrames(IWICBitmapDecoder* decoder, UINT count, std::vector<Picture>* frames) {
  IWICMetadataQueryReader* screenReader = nullptr;
  decoder->GetMetadataQueryReader(&screenReader);
  int screenWidth = ReadMetadataNumber(screenReader, L"/logscrdesc/Width", 0);
  int screenHeight = ReadMetadataNumber(screenReader, L"/logscrdesc/Height", 0);
  ReleaseCom(&screenReader);

  std::vector<uint8_t> canvas, saved;
  for (UINT i = 0; i < count; i++) {
    IWICBitmapFrameDecode* frame = nullptr;
    if (FAILED(decoder->GetFrame(i, &frame))) return 0;
    IWICMetadataQueryReader* reader = nullptr;
    frame->GetMetadataQueryReader(&reader);
    int left = ReadMetadataNumber(reader, L"/imgdesc/Left", 0);
    int top = ReadMetadataNumber(reader, L"/imgdesc/Top", 0);
    int disposal = ReadMetadataNumber(reader, L"/grctlext/Disposal", 0);
    ReleaseCom(&reader);
    UINT width = 0, height = 0;
    std::vector<uint8_t> patch;
    int copied = CopyFramePixels(frame, GUID_WICPixelFormat32bppBGRA, 4, &width, &height, &patch);
    ReleaseCom(&frame);
    if (!copied) return 0;
    if (i == 0) {
      if (screenWidth <= 0 || screenHeight <= 0) {
        screenWidth = left + static_cast<int>(width);
        screenHeight = top + static_cast<int>(height);
      }
      canvas.assign(static_cast<size_t>(screenWidth) * screenHeight * 3, 0);
    }
    if (disposal == 3) saved = canvas;
    for (int y = 0; y < static_cast<int>(height); y++) {
      for (int x = 0; x < static_cast<int>(width); x++) {
        int cx = left + x, cy = top + y;
        const uint8_t* bgra = &patch[(static_cast<size_t>(y) * width + x) * 4];
        if (cx >= screenWidth || cy >= screenHeight || bgra[3] < 128) continue;
        uint8_t* rgb = &canvas[(static_cast<size_t>(cy) * screenWidth + cx) * 3];
        rgb[0] = bgra[2];
        rgb[1] = bgra[1];
        rgb[2] = bgra[0];
      }
    }
    frames->push_back(Picture{screenWidth, screenHeight, canvas});
    if (disposal == 2) {
      for (int y = top; y < top + static_cast<int>(height) && y < screenHeight; y++) {
        for (int x = left; x < left + static_cast<int>(width) && x < screenWidth; x++) {
          memset(&canvas[(static_cast<size_t>(y) * screenWidth + x) * 3], 0, 3);
        }
      }
    } else if (disposal == 3) {
      canvas = saved;
    }
  }
  return 1;
}

int ReadPlainFrames(IWICBitmapDecoder* decoder, UINT count, std::vector<Picture>* frames) {
  for (UINT i = 0; i < count; i++) {
    IWICBitmapFrameDecode* frame = nullptr;
    if (FAILED(decoder->GetFrame(i, &frame))) return 0;
    UINT width = 0, height = 0;
    Picture picture{};
    int copied = CopyFrameRgb(frame, &width, &height, &picture.pixels);
    ReleaseCom(&frame);
    if (!copied) return 0;
    picture.width = static_cast<int32_t>(width);
    picture.height = static_cast<int32_t>(height);
    frames->push_back(std::move(picture));
  }
  return 1;
}

// The folder part of path, without the separator; "." for a bare name.
std::string FolderOfPath(const char* path) {
  const char* slash = strrchr(path, '\\');
  const char* forward = strrchr(path, '/');
  if (forward != nullptr && (slash == nullptr || forward > slash)) slash = forward;
  if (slash == nullptr) return ".";
  if (slash == path) return std::string(path, 1);
  return std::string(path, slash - path);
}

int WriteFrame(IWICBitmapEncoder* encoder, ImageFormat format, const Picture* picture) {
  IWICBitmapFrameEncode* frame = nullptr;
  IPropertyBag2* options = nullptr;
  IWICBitmap* bitmap = nullptr;
  IWICPalette* palette = nullptr;
  IWICFormatConverter* converter = nullptr;
  HRESULT hr = encoder->CreateNewFrame(&frame, &options);
  if (SUCCEEDED(hr) && format == kFormatJpeg && options != nullptr) {
    PROPBAG2 option = {};
    option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    VARIANT quality;
    VariantInit(&quality);
    quality.vt = VT_R4;
    quality.fltVal = 0.92f;
    options->Write(1, &option, &quality);
  }
  if (SUCCEEDED(hr)) hr = frame->Initialize(options);
  UINT width = static_cast<UINT>(picture->width), height = static_cast<UINT>(picture->height);
  if (SUCCEEDED(hr)) hr = frame->SetSize(width, height);
  WICPixelFormatGUID pixelFormat = GUID_WICPixelFormat24bppBGR;
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&pixelFormat);
  if (SUCCEEDED(hr) && (IsEqualGUID(pixelFormat, GUID_WICPixelFormat24bppBGR) ||
                        IsEqualGUID(pixelFormat, GUID_WICPixelFormat24bppRGB))) {
    std::vector<uint8_t> row(width * 3);
    int swap = IsEqualGUID(pixelFormat, GUID_WICPixelFormat24bppBGR);
    for (UINT y = 0; SUCCEEDED(hr) && y < height; y++) {
      const uint8_t* rgb = &picture->pixels[static_cast<size_t>(y) * width * 3];
      for (UINT x = 0; x < width; x++) {
        row[x * 3 + 0] = rgb[x * 3 + (swap ? 2 : 0)];
        row[x * 3 + 1] = rgb[x * 3 + 1];
        row[x * 3 + 2] = rgb[x * 3 + (swap ? 0 : 2)];
      }
      hr = frame->WritePixels(1, width * 3, width * 3, row.data());
    }
  } else if (SUCCEEDED(hr)) {
    // Anything else (a palette format) goes through a converter fed from
    // the RGB picture, with a palette of the picture's own colours.
    hr = imagingFactory->CreateBitmapFromMemory(
        width, height, GUID_WICPixelFormat24bppRGB, width * 3,
        static_cast<UINT>(picture->pixels.size()), const_cast<BYTE*>(picture->pixels.data()),
        &bitmap);
    int indexed = IsEqualGUID(pixelFormat, GUID_WICPixelFormat8bppIndexed);
    if (SUCCEEDED(hr) && indexed) hr = imagingFactory->CreatePalette(&palette);
    if (SUCCEEDED(hr) && indexed) hr = palette->InitializeFromBitmap(bitmap, 256, FALSE);
    if (SUCCEEDED(hr) && indexed) hr = frame->SetPalette(palette);
    if (SUCCEEDED(hr)) hr = imagingFactory->CreateFormatConverter(&converter);
    if (SUCCEEDED(hr)) {
      hr = converter->Initialize(bitmap, pixelFormat,
                                 indexed ? WICBitmapDitherTypeErrorDiffusion
                                         : WICBitmapDitherTypeNone,
                                 palette, 0.0, WICBitmapPaletteTypeCustom);
    }
    if (SUCCEEDED(hr)) hr = frame->WriteSource(converter, nullptr);
  }
  if (SUCCEEDED(hr)) hr = frame->Commit();
  ReleaseCom(&converter);
  ReleaseCom(&palette);
  ReleaseCom(&bitmap);
  ReleaseCom(&options);
  ReleaseCom(&frame);
  return SUCCEEDED(hr);
}

}  // namespace

ImageFormat ImageFormatOfPath(const char* path) {
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '\\');
  const char* forward = strrchr(path, '/');
  if (dot == nullptr || (slash != nullptr && slash > dot) || (forward != nullptr && forward > dot)) {
    return kFormatNone;
  }
  for (const FormatName& name : kFormatNames) {
    if (lstrcmpiA(dot, name.extension) == 0) return name.format;
  }
  return kFormatNone;
}

int ImageFormatHoldsFrames(ImageFormat format) {
  return format == kFormatGif || format == kFormatTiff;
}

int StartImageIo(char* error, int errorSize) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  comStarted = SUCCEEDED(hr);
  hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                        IID_IWICImagingFactory, reinterpret_cast<void**>(&imagingFactory));
  if (FAILED(hr)) {
    snprintf(error, errorSize, "cannot start the imaging component (error 0x%08lx)", hr);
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

int ReadPictures(const char* path, std::vector<Picture>* frames, char* error, int errorSize) {
  frames->clear();
  std::wstring widePath = WidePath(path);
  DWORD attributes = GetFileAttributesW(widePath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    snprintf(error, errorSize, "cannot read %s: no such file", path);
    return 0;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    snprintf(error, errorSize, "cannot read %s: it is a folder", path);
    return 0;
  }
  IWICBitmapDecoder* decoder = nullptr;
  HRESULT hr = imagingFactory->CreateDecoderFromFilename(
      widePath.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder);
  if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) ||
      hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) || hr == E_ACCESSDENIED) {
    snprintf(error, errorSize, "cannot read %s: access denied", path);
    return 0;
  }
  if (FAILED(hr) && hr != WINCODEC_ERR_COMPONENTNOTFOUND) {
    snprintf(error, errorSize, "cannot read %s: the image is damaged (error 0x%08lx)", path, hr);
    return 0;
  }
  GUID container = GUID_NULL;
  if (SUCCEEDED(hr)) hr = decoder->GetContainerFormat(&container);
  ImageFormat format = SUCCEEDED(hr) ? FormatOfContainer(container) : kFormatNone;
  if (format == kFormatNone) {
    ReleaseCom(&decoder);
    snprintf(error, errorSize, "cannot read %s: not a PNG, JPEG, BMP, TIFF or GIF image", path);
    return 0;
  }
  UINT count = 0;
  hr = decoder->GetFrameCount(&count);
  int read = SUCCEEDED(hr) && count > 0 &&
             (format == kFormatGif ? ReadGifFrames(decoder, count, frames)
                                   : ReadPlainFrames(decoder, count, frames));
  ReleaseCom(&decoder);
  if (!read) {
    frames->clear();
    snprintf(error, errorSize, "cannot read %s: the image data is damaged or unsupported", path);
    return 0;
  }
  return 1;
}

int WritePicturesToTemp(const char* path, ImageFormat format, const Picture* frames, int count,
                        std::string* tempPath, char* error, int errorSize) {
  tempPath->clear();
  if (ContainerOfFormat(format) == nullptr || count < 1) {
    snprintf(error, errorSize, "cannot write %s: not a format this program writes (%s)", path,
             kOutputExtensions);
    return 0;
  }
  std::string folder = FolderOfPath(path);
  char tempName[MAX_PATH];
  if (GetTempFileNameA(folder.c_str(), "zph", 0, tempName) == 0) {
    snprintf(error, errorSize, "cannot write %s: folder %s is missing or not writable", path,
             folder.c_str());
    return 0;
  }
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  HRESULT hr = imagingFactory->CreateStream(&stream);
  if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(WidePath(tempName).c_str(), GENERIC_WRITE);
  if (SUCCEEDED(hr)) hr = imagingFactory->CreateEncoder(*ContainerOfFormat(format), nullptr, &encoder);
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
  for (int i = 0; SUCCEEDED(hr) && i < count; i++) {
    if (!WriteFrame(encoder, format, &frames[i])) hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (SUCCEEDED(hr)) hr = stream->Commit(STGC_DEFAULT);
  ReleaseCom(&encoder);
  ReleaseCom(&stream);
  if (FAILED(hr)) {
    DeleteFileA(tempName);
    snprintf(error, errorSize, "cannot write %s: the encoder failed (error 0x%08lx)", path, hr);
    return 0;
  }
  *tempPath = tempName;
  return 1;
}

int CheckOutputFolder(const char* path, char* error, int errorSize) {
  std::string folder = FolderOfPath(path);
  DWORD attributes = GetFileAttributesW(WidePath(folder.c_str()).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;
  snprintf(error, errorSize, "cannot write %s: there is no folder %s", path, folder.c_str());
  return 0;
}

int CommitPicture(const std::string& tempPath, const char* path, char* error, int errorSize) {
  if (MoveFileExA(tempPath.c_str(), path, MOVEFILE_REPLACE_EXISTING)) return 1;
  DWORD reason = GetLastError();
  DiscardPicture(tempPath);
  snprintf(error, errorSize, "cannot write %s (Windows error %lu)", path, reason);
  return 0;
}

void DiscardPicture(const std::string& tempPath) {
  if (!tempPath.empty()) DeleteFileA(tempPath.c_str());
}
