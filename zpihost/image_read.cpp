// Reading through WIC from the file's bytes in memory. Every frame comes out
// as 32-bit BGRA (Wine's converter makes it from every format, 24-bit RGB
// not from all) and is split into RGB and alpha; a frame whose alpha is all
// opaque keeps none. Each size is checked against PictureFits before
// anything of that size is allocated.
#include <stdio.h>
#include <string.h>

#include <new>
#include <utility>

#include "image_io_private.h"

namespace {

// The size of the picture being read, for the message when it does not fit.
struct ReadState {
  // All three start at zero, and ReadPictureFile takes a width other than zero as the sign that
  // there is a size to quote after an allocation failure. The reading functions store a size here
  // before they test it or allocate for it, so the message names the one that did not fit.
  uint64_t width, height, frames;
};

// The frame count is named when it is above 1; a single 3000 x 2000 picture gives "too large to
// load (3000 x 2000)". Three numbers of 20 digits with the text around them take 92 characters, so
// 120 are enough.
std::string TooLarge(const ReadState* state) {
  char text[120];
  if (state->frames > 1) {
    snprintf(text, sizeof text, "too large to load (%llu x %llu, %llu frames)",
             static_cast<unsigned long long>(state->width),
             static_cast<unsigned long long>(state->height),
             static_cast<unsigned long long>(state->frames));
  } else {
    snprintf(text, sizeof text, "too large to load (%llu x %llu)",
             static_cast<unsigned long long>(state->width),
             static_cast<unsigned long long>(state->height));
  }
  return text;
}

// Returns 1 with the whole file in bytes, or 0 with the cause in reason. Folders are told apart
// beforehand because CreateFileW, opened this way, refuses them too and the message would then
// speak of permission.
int ReadFileBytes(const std::wstring& path, std::vector<uint8_t>* bytes, std::string* reason) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // The comma makes this store the message first and then return 0; the same form is used for
  // failures throughout the reading code.
  if (attributes == INVALID_FILE_ATTRIBUTES) return *reason = "no such file", 0;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return *reason = "it is a folder", 0;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return *reason = "permission denied", 0;
  LARGE_INTEGER size = {};
  // The limit of 1 GiB (1073741824 bytes, itself refused) also keeps the size within the DWORD
  // that ReadFile and InitializeFromMemory take.
  int read = GetFileSizeEx(file, &size) && size.QuadPart < (1 << 30);
  if (!read) *reason = "the file is too large to load";
  if (read) {
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file counts as read and leaves bytes empty, with no call to ReadFile. Otherwise a
    // short read is a failure, so the decoder does not get a file whose tail is just the zeros
    // from resize.
    read = size.QuadPart == 0 ||
           (ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr) &&
            got == bytes->size());
    if (!read) *reason = "the file cannot be read";
  }
  CloseHandle(file);
  return read;
}

// A number from a metadata block, or fallback when it is absent.
int ReadMetadataNumber(IWICMetadataQueryReader* reader, const wchar_t* name, int fallback) {
  // Callers ignore a failed GetMetadataQueryReader and pass on the pointer they set to null, so a
  // frame without metadata ends here with the fallback.
  if (reader == nullptr) return fallback;
  PROPVARIANT value;
  PropVariantInit(&value);
  int result = fallback;
  if (SUCCEEDED(reader->GetMetadataByName(name, &value))) {
    // Blocks store their numbers in different widths, so the three unsigned types are accepted. A
    // value of another type leaves the fallback in place.
    if (value.vt == VT_UI1) result = value.bVal;
    if (value.vt == VT_UI2) result = value.uiVal;
    if (value.vt == VT_UI4) result = static_cast<int>(value.ulVal);
  }
  // Needed even when the type was not one of those above, since such a value may own memory, as a
  // string does.
  PropVariantClear(&value);
  return result;
}

double RoundNearWhole(double value) {
  double whole = static_cast<double>(static_cast<int64_t>(value + 0.5));
  return value - whole < 0.01 && whole - value < 0.01 ? whole : value;
}

// A frame's pixels as BGRA, after its size passed the check.
int CopyFrameBgra(IWICBitmapSource* frame, ReadState* state, UINT* width, UINT* height,
                  std::vector<uint8_t>* bgra, std::string* reason) {
  if (FAILED(frame->GetSize(width, height)) || *width == 0 || *height == 0) {
    return *reason = "the image data is damaged or unsupported", 0;
  }
  // Stored ahead of the check and the allocation, because both TooLarge and the bad_alloc handler
  // in ReadPictureFile read it.
  state->width = *width, state->height = *height;
  if (!PictureFits(*width, *height, 1)) return *reason = TooLarge(state), 0;
  IWICBitmapSource* converted = nullptr;
  HRESULT hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame, &converted);
  UINT stride = *width * 4;
  if (SUCCEEDED(hr)) {
    // Four bytes a pixel with no padding between rows, which is the layout SplitBgra and
    // ReadGifFrames index. Damage in the pixel data may first show in CopyPixels, so its result
    // counts as much as that of the conversion.
    bgra->assign(static_cast<size_t>(stride) * *height, 0);
    hr = converted->CopyPixels(nullptr, stride, static_cast<UINT>(bgra->size()), bgra->data());
  }
  ReleaseCom(&converted);
  // Lack of memory is kept apart from damage, so that a sound but huge picture is not reported as
  // broken.
  if (hr == E_OUTOFMEMORY) return *reason = TooLarge(state), 0;
  if (FAILED(hr)) return *reason = "the image data is damaged or unsupported", 0;
  return 1;
}

// Turns B, G, R, A into three bytes of R, G, B and one separate alpha byte. A picture of 2 x 1
// takes 8 bytes in and gives 6 bytes of pixels and 2 of alpha.
void SplitBgra(const std::vector<uint8_t>& bgra, UINT width, UINT height, Picture* picture) {
  size_t count = static_cast<size_t>(width) * height;
  picture->width = static_cast<int32_t>(width);
  picture->height = static_cast<int32_t>(height);
  picture->pixels.assign(count * 3, 0);
  picture->alpha.assign(count, 0);
  int opaque = 1;
  for (size_t i = 0; i < count; i++) {
    picture->pixels[i * 3 + 0] = bgra[i * 4 + 2];
    picture->pixels[i * 3 + 1] = bgra[i * 4 + 1];
    picture->pixels[i * 3 + 2] = bgra[i * 4 + 0];
    picture->alpha[i] = bgra[i * 4 + 3];
    // The comparison gives 0 or 1, so a single alpha value below 255 clears the flag for good.
    opaque &= bgra[i * 4 + 3] == 255;
  }
  if (opaque) picture->alpha.clear();
}

// GIF frames are patches laid onto a logical screen, each with a disposal
// rule for what the next frame starts from; compose them so that every
// frame handed out is the whole picture a viewer would show. The screen
// starts transparent, as a viewer shows a GIF's background.
int ReadGifFrames(IWICBitmapDecoder* decoder, UINT count, ReadState* state, PictureFile* file,
                  std::string* reason) {
  IWICMetadataQueryReader* screenReader = nullptr;
  decoder->GetMetadataQueryReader(&screenReader);
  // Held in 64 bits because the two are multiplied below, and 65535 x 65535 does not fit in a
  // signed 32-bit number. A missing value becomes 0 and is replaced at the first frame.
  int64_t screenWidth = ReadMetadataNumber(screenReader, L"/logscrdesc/Width", 0);
  int64_t screenHeight = ReadMetadataNumber(screenReader, L"/logscrdesc/Height", 0);
  ReleaseCom(&screenReader);

  // rgb and alpha are the screen, carried over from one frame to the next; the saved pair holds
  // the screen as it was before a frame with disposal 3.
  std::vector<uint8_t> rgb, alpha, savedRgb, savedAlpha;
  for (UINT i = 0; i < count; i++) {
    IWICBitmapFrameDecode* frame = nullptr;
    if (FAILED(decoder->GetFrame(i, &frame))) {
      return *reason = "the image data is damaged or unsupported", 0;
    }
    IWICMetadataQueryReader* reader = nullptr;
    frame->GetMetadataQueryReader(&reader);
    FramePlacement placement = {};
    placement.left = ReadMetadataNumber(reader, L"/imgdesc/Left", 0);
    placement.top = ReadMetadataNumber(reader, L"/imgdesc/Top", 0);
    placement.delayCs = ReadMetadataNumber(reader, L"/grctlext/Delay", 0);
    placement.disposal = ReadMetadataNumber(reader, L"/grctlext/Disposal", 0);
    ReleaseCom(&reader);
    UINT width = 0, height = 0;
    std::vector<uint8_t> patch;
    int copied = CopyFrameBgra(frame, state, &width, &height, &patch, reason);
    ReleaseCom(&frame);
    if (!copied) return 0;
    placement.width = static_cast<int32_t>(width);
    placement.height = static_cast<int32_t>(height);
    if (i == 0) {
      // Without a usable screen size the first patch sets it: a patch 100 wide at left 20 gives a
      // screen 120 wide.
      if (screenWidth <= 0 || screenHeight <= 0) {
        screenWidth = placement.left + static_cast<int64_t>(width);
        screenHeight = placement.top + static_cast<int64_t>(height);
      }
      state->width = static_cast<uint64_t>(screenWidth);
      state->height = static_cast<uint64_t>(screenHeight);
      state->frames = count;
      // CopyFrameBgra checked the patch alone. Here the whole screen is checked times the number
      // of frames, because each frame is stored at full screen size, however small its patch.
      if (!PictureFits(state->width, state->height, count)) return *reason = TooLarge(state), 0;
      rgb.assign(static_cast<size_t>(screenWidth * screenHeight) * 3, 0);
      alpha.assign(static_cast<size_t>(screenWidth * screenHeight), 0);
    }
    // Has to come before the patch is drawn, since disposal 3 brings back the screen without this
    // frame.
    if (placement.disposal == 3) savedRgb = rgb, savedAlpha = alpha;
    // The patch clipped to the screen, in 64 bits: offsets and sizes come
    // from the file and may be anything up to 65535.
    const int64_t x0 = placement.left, y0 = placement.top;
    // A patch that starts beyond the edge gives an end below its start, so the loops do nothing:
    // left 200 on a screen 100 wide gives x1 = 100.
    const int64_t x1 = x0 + width < screenWidth ? x0 + width : screenWidth;
    const int64_t y1 = y0 + height < screenHeight ? y0 + height : screenHeight;
    for (int64_t y = y0; y < y1; y++) {
      for (int64_t x = x0; x < x1; x++) {
        // The patch is indexed from its own corner, the screen from the top left of the whole
        // picture.
        const uint8_t* bgra = &patch[static_cast<size_t>((y - y0) * width + (x - x0)) * 4];
        // A transparent patch pixel lets what is already on the screen show through, so it is
        // skipped and not written as transparent.
        if (bgra[3] < 128) continue;
        size_t at = static_cast<size_t>(y * screenWidth + x);
        rgb[at * 3 + 0] = bgra[2];
        rgb[at * 3 + 1] = bgra[1];
        rgb[at * 3 + 2] = bgra[0];
        alpha[at] = 255;
      }
    }
    // The screen is copied, not moved, because the next frame is drawn on top of it.
    Picture picture{static_cast<int32_t>(screenWidth), static_cast<int32_t>(screenHeight), rgb,
                    alpha};
    int opaque = 1;
    for (uint8_t a : alpha) opaque &= a == 255;
    if (opaque) picture.alpha.clear();
    // Frames and placements grow together, so the same index in both means the same frame.
    file->frames.push_back(std::move(picture));
    file->placements.push_back(placement);
    // Disposal comes after the picture is stored and so touches just what later frames start from.
    // Rule 2 clears the clipped patch area to transparent black; values other than 2 and 3 leave
    // the screen as drawn.
    if (placement.disposal == 2) {
      for (int64_t y = y0; y < y1; y++) {
        for (int64_t x = x0; x < x1; x++) {
          size_t at = static_cast<size_t>(y * screenWidth + x);
          memset(&rgb[at * 3], 0, 3);
          alpha[at] = 0;
        }
      }
    } else if (placement.disposal == 3) {
      // Swapping restores the earlier screen without a copy. What lands in the saved pair is stale
      // and is overwritten before the next use.
      rgb.swap(savedRgb);
      alpha.swap(savedAlpha);
    }
  }
  return 1;
}

int ReadPlainFrames(IWICBitmapDecoder* decoder, UINT count, ReadState* state, PictureFile* file,
                    std::string* reason) {
  state->frames = count;
  // Frames here may differ in size, so their total is not known beforehand. CopyFrameBgra limits
  // each one, and this running sum limits them together.
  uint64_t totalPixels = 0;
  for (UINT i = 0; i < count; i++) {
    IWICBitmapFrameDecode* frame = nullptr;
    if (FAILED(decoder->GetFrame(i, &frame))) {
      return *reason = "the image data is damaged or unsupported", 0;
    }
    if (i == 0) {
      frame->GetResolution(&file->dpiX, &file->dpiY);
      // PNG keeps pixels a metre: 300 dpi comes back as 299.9994.
      file->dpiX = RoundNearWhole(file->dpiX);
      file->dpiY = RoundNearWhole(file->dpiY);
      // The first frame's colour profile stands for the file.
      UINT contexts = 0;
      IWICColorContext* context = nullptr;
      // GetColorContexts fills a context that the caller has created, hence CreateColorContext
      // first. Failure at any step just means no profile; the picture is still read.
      if (SUCCEEDED(imagingFactory->CreateColorContext(&context)) &&
          SUCCEEDED(frame->GetColorContexts(1, &context, &contexts)) && contexts >= 1) {
        WICColorContextType type = WICColorContextUninitialized;
        UINT size = 0;
        // A context may name a colour space by number and carry no profile bytes, so the type is
        // tested. The first GetProfileBytes call asks for the size and the second fetches the
        // data; 64 MiB or more is ignored.
        if (SUCCEEDED(context->GetType(&type)) && type == WICColorContextProfile &&
            SUCCEEDED(context->GetProfileBytes(0, nullptr, &size)) && size > 0 &&
            size < (64u << 20)) {
          file->iccProfile.resize(size);
          if (FAILED(context->GetProfileBytes(size, file->iccProfile.data(), &size))) {
            // An empty profile means none, both to the JPEG search in DecodePictureFile and to the
            // writers, so a failed read must not leave a buffer of zeros.
            file->iccProfile.clear();
          }
        }
      }
      ReleaseCom(&context);
    }
    UINT width = 0, height = 0;
    std::vector<uint8_t> bgra;
    int copied = CopyFrameBgra(frame, state, &width, &height, &bgra, reason);
    ReleaseCom(&frame);
    if (!copied) return 0;
    totalPixels += static_cast<uint64_t>(width) * height;
    if (totalPixels > 2 * kMaxPicturePixels) return *reason = TooLarge(state), 0;
    Picture picture{};
    SplitBgra(bgra, width, height, &picture);
    // Uses the orientation that DecodePictureFile stored before calling this function; the same
    // one is applied to every frame.
    OrientPicture(&picture, file->orientation);
    file->frames.push_back(std::move(picture));
  }
  // A quarter turn swaps the axes the resolution was given for.
  if (file->orientation >= 5) std::swap(file->dpiX, file->dpiY);
  return 1;
}

int DecodePictureFile(const std::vector<uint8_t>& bytes, ReadState* state, PictureFile* file,
                      std::string* reason) {
  // Refuses an oversized picture from its header bytes, before a decoder is created. When no size
  // is found, the checks on the decoded frames still apply.
  if (FindDeclaredSize(bytes, &state->width, &state->height) &&
      !PictureFits(state->width, state->height, 1)) {
    return *reason = TooLarge(state), 0;
  }
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  HRESULT hr = imagingFactory->CreateStream(&stream);
  if (SUCCEEDED(hr)) {
    // The stream refers to these bytes without copying them, so bytes must stay alive and
    // unchanged until the decoder and the stream are released below.
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()));
  }
  if (SUCCEEDED(hr)) {
    hr = imagingFactory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                 &decoder);
  }
  GUID container = GUID_NULL;
  if (SUCCEEDED(hr)) hr = decoder->GetContainerFormat(&container);
  // When WIC finds no decoder for the bytes, the format stays kFormatNone and the chain below
  // reports an unsupported kind of file, not a damaged one.
  file->format = SUCCEEDED(hr) ? FormatOfContainer(container) : kFormatNone;
  int read = 0;
  UINT count = 0;
  if (hr == E_OUTOFMEMORY) {
    *reason = "too large to load";
  } else if (FAILED(hr) && hr != WINCODEC_ERR_COMPONENTNOTFOUND) {
    char text[80];
    snprintf(text, sizeof text, "the image is damaged (error 0x%08lx)", hr);
    *reason = text;
  } else if (file->format == kFormatNone) {
    *reason = "not a PNG, JPEG, BMP, TIFF or GIF image";
  } else if (FAILED(decoder->GetFrameCount(&count)) || count == 0) {
    *reason = "the image data is damaged or unsupported";
  } else {
    file->orientation = FindExifOrientation(bytes, file->format);
    if (file->format == kFormatTiff) {
      int32_t compression = FindTiffCompression(bytes);
      file->tiffCompression = compression != 0 ? compression : 1;  // absent means none
    }
    if (file->format == kFormatGif) {
      file->loopCount = FindGifLoopCount(bytes);
      read = ReadGifFrames(decoder, count, state, file, reason);
    } else {
      read = ReadPlainFrames(decoder, count, state, file, reason);
      // WIC's own answer comes first; the bytes are searched when it gave no profile.
      if (read && file->iccProfile.empty() && file->format == kFormatJpeg) {
        file->iccProfile = FindJpegProfile(bytes);
      }
    }
  }
  ReleaseCom(&decoder);
  ReleaseCom(&stream);
  return read;
}

}  // namespace

// Returns 1 with the picture filled in, or 0 with the cause in reason and *file reset. A bad_alloc
// from the vectors is caught here and becomes a message.
int ReadPictureFile(const std::wstring& path, PictureFile* file, std::string* reason) {
  *file = PictureFile{};
  // -1 stays for files that are not GIF, and orientation 1 means the pixels are already upright.
  file->loopCount = -1;
  file->orientation = 1;
  std::vector<uint8_t> bytes;
  ReadState state = {};
  int read = 0;
  try {
    read = ReadFileBytes(path, &bytes, reason) && DecodePictureFile(bytes, &state, file, reason);
  } catch (const std::bad_alloc&) {
    read = 0;
    *reason = state.width != 0 ? TooLarge(&state) : "too large to load";
  }
  // Drops frames read before the failure, so a caller does not see half a file.
  if (!read) *file = PictureFile{};
  return read;
}
