// Reading: the header first (sizes are checked before any pixel is
// decoded), then one pass of libvips' pipeline into our buffers, the colour
// bytes and the alpha bytes split as the strips come. A picture already in
// 8-bit RGB with an RGB profile keeps its pixels and that profile; any
// other is converted to sRGB through its profile (or libvips' own for CMYK)
// and then carries libvips' sRGB profile.
#include "picture_read.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips8>

#include <algorithm>

#include "frame_exchange.h"
#include "gif_frames.h"

using vips::VError;
using vips::VImage;

namespace {

// The loaders that read every frame or page when asked (n = -1).
const char* const kMultiFrameLoaders[] = {"gifload", "webpload", "tiffload", "heifload",
                                          "magickload"};
// What the output keeps of the file besides pixels, resolution and timing.
const char* const kKeptFields[] = {"exif-data", "xmp-data", "iptc-data"};

int StartsWith(const std::string& text, const char* start) {
  return text.compare(0, strlen(start), start) == 0;
}

int IsMultiFrameLoader(const std::string& loader) {
  for (const char* name : kMultiFrameLoaders) {
    if (StartsWith(loader, name)) return 1;
  }
  return 0;
}

std::string Plural(uint64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Standard input, whole: libvips sniffs the format from its first bytes.
int ReadStandardInput(std::vector<uint8_t>* bytes, std::string* reason) {
  uint8_t block[1 << 16];
  for (;;) {
    ssize_t got = read(0, block, sizeof block);
    if (got == 0) return 1;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return *reason = std::string("standard input: ") + strerror(errno), 0;
    bytes->insert(bytes->end(), block, block + got);
  }
}

// Why a path cannot be opened, before libvips is asked (its errors name
// its own internals).
int CheckReadable(const std::string& path, std::string* reason) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    *reason = errno == ENOENT ? "there is no such file" : strerror(errno);
    return 0;
  }
  if (S_ISDIR(status.st_mode)) return *reason = "it is a folder", 0;
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return *reason = errno == EACCES ? "permission denied" : strerror(errno), 0;
  char first[2] = {};
  ssize_t got = read(descriptor, first, sizeof first);
  close(descriptor);
  if (got == 0) return *reason = "empty file", 0;
  return 1;
}

// ImageMagick reads far more than BMP; it is let through for BMP alone.
int LoaderAllowed(const std::string& loader, const uint8_t* head, size_t headBytes) {
  if (!StartsWith(loader, "magickload")) return 1;
  return headBytes >= 2 && head[0] == 'B' && head[1] == 'M';
}

int FileHead(const std::string& path, uint8_t* head, size_t bytes) {
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return 0;
  ssize_t got = read(descriptor, head, bytes);
  close(descriptor);
  return got < 0 ? 0 : static_cast<int>(got);
}

int32_t ReadLittle32(const uint8_t* at) {
  return static_cast<int32_t>(at[0] | at[1] << 8 | at[2] << 16 |
                              static_cast<uint32_t>(at[3]) << 24);
}

int CheckFitsHost(uint64_t width, uint64_t height, uint64_t frames, std::string* reason) {
  if (FitsHost(width, height, frames)) return 1;
  *reason = "too large for the host (" + std::to_string(width) + " x " + std::to_string(height) +
            (frames > 1 ? " in " + Plural(frames, "frame") : std::string()) + "; at most " +
            std::to_string(kMaxPictureSide) + " pixels a side and " +
            std::to_string(kMaxPicturePixels / 1000000) + " million pixels in all)";
  return 0;
}

int HasRgbProfile(const VImage& image) {
  if (!image.get_typeof("icc-profile-data")) return 0;
  size_t bytes = 0;
  const uint8_t* profile = static_cast<const uint8_t*>(image.get_blob("icc-profile-data", &bytes));
  return bytes >= 20 && memcmp(profile + 16, "RGB ", 4) == 0;
}

// The colour bands (no alpha) to 8-bit sRGB, or 8-bit in their own RGB profile.
VImage ToEightBitRgb(VImage colour, int hadRgbProfile) {
  const VipsInterpretation kind = colour.interpretation();
  if (hadRgbProfile && colour.bands() == 3) {
    if (colour.format() == VIPS_FORMAT_USHORT)
      colour = (colour >> 8).cast(VIPS_FORMAT_UCHAR);
    else if (colour.format() != VIPS_FORMAT_UCHAR)
      colour = colour.cast(VIPS_FORMAT_UCHAR);
    return colour;
  }
  if (colour.get_typeof("icc-profile-data")) {
    try {
      return colour.icc_transform("srgb", VImage::option()->set("embedded", true)->set("depth", 8));
    } catch (const VError&) {
      vips_error_clear();  // a broken profile: convert as if there were none
    }
  }
  if (kind == VIPS_INTERPRETATION_CMYK) {
    colour = colour.icc_transform("srgb", VImage::option()->set("input_profile", "cmyk"));
  } else if (kind != VIPS_INTERPRETATION_sRGB || colour.format() != VIPS_FORMAT_UCHAR) {
    try {
      colour = colour.colourspace(VIPS_INTERPRETATION_sRGB);
    } catch (const VError&) {
      vips_error_clear();  // an interpretation libvips cannot convert: take the numbers
    }
  }
  if (colour.format() == VIPS_FORMAT_USHORT) colour = (colour >> 8);
  if (colour.format() != VIPS_FORMAT_UCHAR) colour = colour.cast(VIPS_FORMAT_UCHAR);
  if (colour.bands() < 3)
    colour = colour.extract_band(0).bandjoin({colour.extract_band(0), colour.extract_band(0)});
  if (colour.bands() > 3) colour = colour.extract_band(0, VImage::option()->set("n", 3));
  return colour;
}

VImage ToEightBitAlpha(VImage alpha) {
  if (alpha.format() == VIPS_FORMAT_USHORT) return (alpha >> 8).cast(VIPS_FORMAT_UCHAR);
  if (alpha.format() == VIPS_FORMAT_FLOAT || alpha.format() == VIPS_FORMAT_DOUBLE) {
    // Float pictures (EXR, PFM) carry alpha in 0..1.
    return (alpha * 255).cast(VIPS_FORMAT_UCHAR);
  }
  return alpha.cast(VIPS_FORMAT_UCHAR);
}

struct SinkTarget {
  PictureFile* picture;
  int bands;
};

// Strips arrive in order, full width; colour and alpha part there.
int TakeStrip(VipsRegion* region, VipsRect* area, void* context) {
  SinkTarget* target = static_cast<SinkTarget*>(context);
  PictureFile* picture = target->picture;
  const size_t rowBytes = static_cast<size_t>(area->width) * 3;
  for (int y = area->top; y < area->top + area->height; y++) {
    const uint8_t* from = VIPS_REGION_ADDR(region, area->left, y);
    uint8_t* colour = picture->rgb.get() + static_cast<size_t>(y) * rowBytes;
    if (target->bands == 3) {
      memcpy(colour, from, rowBytes);
      continue;
    }
    uint8_t* alpha = picture->alpha.data() + static_cast<size_t>(y) * area->width;
    for (int x = 0; x < area->width; x++, from += 4, colour += 3) {
      colour[0] = from[0];
      colour[1] = from[1];
      colour[2] = from[2];
      alpha[x] = from[3];
    }
  }
  return 0;
}

// The picture strip by strip, top to bottom, on this thread. libvips' own
// threads are not used here: with them a damaged file was now and then read
// to the end without a word of its decoder's error (a PNG with a garbled
// IDAT, one run in ten), and the damage must refuse the file every time.
int TakeAllStrips(VipsImage* image, SinkTarget* target) {
  const int kStripRows = 64;
  VipsRegion* region = vips_region_new(image);
  int failed = 0;
  for (int top = 0; top < image->Ysize && !failed; top += kStripRows) {
    VipsRect area = {0, top, image->Xsize, std::min(kStripRows, image->Ysize - top)};
    failed = vips_region_prepare(region, &area) != 0 || TakeStrip(region, &area, target) != 0;
  }
  g_object_unref(region);
  return failed ? -1 : 0;
}

void KeepMetadata(const VImage& image, PictureFile* picture) {
  for (const char* name : kKeptFields) {
    if (!image.get_typeof(name)) continue;
    MetadataField field{name, G_VALUE_INIT};
    if (vips_image_get(image.get_image(), name, &field.value) == 0) {
      picture->fields.push_back(field);
    }
  }
  if (image.get_typeof("delay")) picture->delays = image.get_array_int("delay");
  if (image.get_typeof("loop")) picture->loop = image.get_int("loop");
  picture->xres = image.xres();
  picture->yres = image.yres();
}

// GIFs through giflib, composed as browsers show them (libvips leaves
// cleared frames' pixels, grows the screen, and stops at 4097 frames).
int LoadGif(const std::string& path, const std::vector<uint8_t>& input, PictureFile* picture,
            std::string* reason) {
  std::vector<uint8_t> file;
  if (path != "-") {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return *reason = strerror(errno), 0;
    uint8_t block[1 << 16];
    ssize_t got;
    while ((got = read(descriptor, block, sizeof block)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) file.insert(file.end(), block, block + got);
    }
    close(descriptor);
    if (got < 0) return *reason = strerror(errno), 0;
  }
  const std::vector<uint8_t>& bytes = path == "-" ? input : file;
  GifScreen screen;
  if (!ScanGif(bytes.data(), bytes.size(), &screen, reason)) {
    *reason = "the file is damaged or not a picture (" + *reason + ")";
    return 0;
  }
  if (!CheckFitsHost(screen.width, screen.height, screen.frames, reason)) return 0;
  const size_t pixels = static_cast<size_t>(screen.width) * screen.height * screen.frames;
  picture->rgb.reset(new uint8_t[pixels * 3]);
  picture->alpha.resize(pixels);
  GifFrames frames;
  frames.rgb = picture->rgb.get();
  frames.alpha = picture->alpha.data();
  if (!ComposeGif(bytes.data(), bytes.size(), screen, &frames, reason)) {
    *reason = "the file is damaged or not a picture (" + *reason + ")";
    return 0;
  }
  if (!frames.transparent) picture->alpha.clear();
  picture->width = screen.width;
  picture->height = screen.height;
  picture->frameCount = screen.frames;
  picture->delays = frames.delays;
  picture->loop = frames.loop;
  return 1;
}

int LoadPicture(const std::string& path, const std::vector<uint8_t>& bytes, PictureFile* picture,
                std::string* reason) {
  const int fromInput = path == "-";
  uint8_t head[32] = {};
  size_t headBytes =
      fromInput ? std::min(bytes.size(), sizeof head) : FileHead(path, head, sizeof head);
  if (fromInput) memcpy(head, bytes.data(), headBytes);
  const char* found = fromInput ? vips_foreign_find_load_buffer(bytes.data(), bytes.size())
                                : vips_foreign_find_load(path.c_str());
  vips_error_clear();
  if (found == nullptr ||
      !LoaderAllowed(vips_nickname_find(g_type_from_name(found)), head, headBytes)) {
    *reason = "not a picture format read here (see --help)";
    return 0;
  }
  // libvips names the loader's class; its nickname (gifload, ...) is stable.
  const std::string loader = vips_nickname_find(g_type_from_name(found));
  VipsOperationClass* loaderClass = VIPS_OPERATION_CLASS(g_type_class_ref(g_type_from_name(found)));
  if (loaderClass->flags & VIPS_OPERATION_BLOCKED) {
    *reason = "libvips reads this format (" + loader.substr(0, loader.find("load")) +
              ") only with a loader not made for untrusted files, blocked here";
    return 0;
  }
  if (StartsWith(loader, "gifload")) return LoadGif(path, bytes, picture, reason);
  auto Open = [&](int allFrames, VipsAccess access) {
    vips::VOption* options =
        VImage::option()->set("access", access)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    if (allFrames) options->set("n", -1);
    return fromInput ? VImage::new_from_buffer(bytes.data(), bytes.size(), "", options)
                     : VImage::new_from_file(path.c_str(), options);
  };
  // ImageMagick's own limits would refuse a vast BMP in its own words.
  if (StartsWith(loader, "magickload") && headBytes >= 26) {
    const int32_t bmpWidth = ReadLittle32(head + 18), bmpHeight = ReadLittle32(head + 22);
    if (!CheckFitsHost(std::abs(static_cast<int64_t>(bmpWidth)),
                       std::abs(static_cast<int64_t>(bmpHeight)), 1, reason)) {
      return 0;
    }
  }
  // The first frame's size is checked before all frames are asked for.
  VImage image = Open(0, VIPS_ACCESS_SEQUENTIAL);
  if (!CheckFitsHost(image.width(), image.height(), 1, reason)) return 0;
  if (IsMultiFrameLoader(loader)) {
    try {
      image = Open(1, VIPS_ACCESS_SEQUENTIAL);
    } catch (const VError&) {
      // Pages of different sizes (a TIFF with its thumbnail): the first
      // alone, unless a page is more than the host takes.
      vips_error_clear();
      const int pages = image.get_typeof("n-pages") ? image.get_int("n-pages") : 1;
      for (int page = 1; page < pages; page++) {
        vips::VOption* options = VImage::option()->set("page", page);
        VImage other = fromInput ? VImage::new_from_buffer(bytes.data(), bytes.size(), "", options)
                                 : VImage::new_from_file(path.c_str(), options);
        if (!CheckFitsHost(other.width(), other.height(), 1, reason)) return 0;
      }
    }
  }
  const int multiFrame = image.height() != vips_image_get_page_height(image.get_image());
  const uint32_t width = image.width();
  const uint32_t pageHeight = vips_image_get_page_height(image.get_image());
  const uint32_t frames = image.height() / pageHeight;
  if (!CheckFitsHost(width, pageHeight, frames, reason)) return 0;
  int orientation = image.get_typeof("orientation") ? image.get_int("orientation") : 1;
  if (orientation > 1 && frames == 1) {
    // Turning needs the whole picture at once, not strips in order.
    image = Open(multiFrame, VIPS_ACCESS_RANDOM).autorot();
  }
  KeepMetadata(image, picture);
  const int hasAlpha = image.has_alpha();
  VImage colour =
      hasAlpha ? image.extract_band(0, VImage::option()->set("n", image.bands() - 1)) : image;
  colour = ToEightBitRgb(colour, HasRgbProfile(image));
  if (colour.get_typeof("icc-profile-data")) {
    size_t profileBytes = 0;
    const uint8_t* profile =
        static_cast<const uint8_t*>(colour.get_blob("icc-profile-data", &profileBytes));
    picture->colourProfile.assign(profile, profile + profileBytes);
  }
  VImage joined =
      hasAlpha ? colour.bandjoin(ToEightBitAlpha(image.extract_band(image.bands() - 1))) : colour;
  picture->width = joined.width();
  picture->height = joined.height() / frames;
  picture->frameCount = frames;
  const size_t pixels = static_cast<size_t>(joined.width()) * joined.height();
  picture->rgb.reset(new uint8_t[pixels * 3]);
  if (hasAlpha) picture->alpha.resize(pixels);
  SinkTarget target = {picture, hasAlpha ? 4 : 3};
  if (TakeAllStrips(joined.get_image(), &target) != 0) throw VError();
  return 1;
}

}  // namespace

PictureFile::~PictureFile() {
  for (MetadataField& field : fields) g_value_unset(&field.value);
}

int StartPictureLibrary(const char* programPath, std::string* reason) {
  if (VIPS_INIT(programPath) != 0) {
    *reason = "cannot start libvips: " + TakeLibraryError();
    return 0;
  }
  // Warnings ("error in tile 0 x 8") come before the error that says it in
  // one line; only that one is shown.
  g_log_set_handler(
      "VIPS", G_LOG_LEVEL_WARNING, [](const char*, GLogLevelFlags, const char*, void*) {}, nullptr);
  // Every operation runs once: nothing to gain from keeping results.
  vips_cache_set_max(0);
  vips_block_untrusted_set(TRUE);
  vips_operation_block_set("VipsForeignLoadMagick", FALSE);
  vips_operation_block_set("VipsForeignSaveMagick", FALSE);
  return 1;
}

std::string TakeLibraryError(void) {
  std::string text = vips_error_buffer();
  vips_error_clear();
  text = text.substr(0, text.find('\n'));
  // "VipsForeignLoadJpegFile: ...", "jpegload: ..." name libvips' own parts.
  size_t colon = text.find(": ");
  if (colon != std::string::npos && text.find(' ') > colon) text = text.substr(colon + 2);
  if (text.empty()) return "libvips gave no reason";
  if (text.size() > 1 && isupper(static_cast<unsigned char>(text[0])) &&
      islower(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

namespace {

// The file at path, or bytes when path is "-".
int ReadPicture(const std::string& path, const std::vector<uint8_t>& bytes, PictureFile* picture,
                std::string* reason) {
  try {
    return LoadPicture(path, bytes, picture, reason);
  } catch (const VError&) {
    *reason = "the file is damaged or not a picture (" + TakeLibraryError() + ")";
    return 0;
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return 0;
  }
}

}  // namespace

int ReadPictureFile(const std::string& path, PictureFile* picture, std::string* reason) {
  std::vector<uint8_t> bytes;
  if (path == "-") {
    if (!ReadStandardInput(&bytes, reason)) return 0;
    if (bytes.empty()) return *reason = "standard input is empty", 0;
  } else if (!CheckReadable(path, reason)) {
    return 0;
  }
  return ReadPicture(path, bytes, picture, reason);
}

int ReadPictureBytes(const std::vector<uint8_t>& bytes, PictureFile* picture, std::string* reason) {
  if (bytes.empty()) return *reason = "the picture is empty", 0;
  return ReadPicture("-", bytes, picture, reason);
}
