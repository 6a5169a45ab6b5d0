// Reading: the header first (sizes are checked before any pixel is
// decoded), then one pass of libvips' pipeline into our buffers, the colour
// bytes and the alpha bytes split as the strips come. A picture already in
// 8-bit RGB with an RGB profile keeps its pixels and that profile; any
// other is converted to sRGB through its profile (or libvips' own for CMYK)
// and then carries libvips' sRGB profile.
#include "picture_read.h"

#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gmodule.h>
#include <limits.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips8>

#include <algorithm>
#include <functional>
#include <mutex>

#include "frame_exchange.h"
#include "gif_frames.h"
#include "tiff_pages.h"
#include "webp_frames.h"

using vips::VError;
using vips::VImage;

// Under AddressSanitizer the allocator is its own and glibc's arenas were
// never set up: walking them (malloc_trim) crashes now and then. GCC says
// so with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define GLIBC_ALLOCATES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLIBC_ALLOCATES 0
#endif
#endif
#ifndef GLIBC_ALLOCATES
#define GLIBC_ALLOCATES 1
#endif

// A picture's pixels not yet decoded: libvips' pipeline of its host bands,
// or a GIF's frames, composed one at a time as they go.
struct PendingPixels {
  VImage joined;
  std::shared_ptr<const std::vector<uint8_t>> input;  // standard input's bytes, read by joined
  GifScreen gif;                                      // frames 0 but for a GIF
  std::shared_ptr<const std::vector<uint8_t>> gifFile;
  const uint8_t* gifBytes = nullptr;  // the file's, or standard input's
  size_t gifSize = 0;
};

namespace {

// The loaders that read every frame or page when asked (n = -1).
const char* const kMultiFrameLoaders[] = {"gifload", "webpload", "tiffload", "heifload",
                                          "magickload"};
// What the output keeps of the file besides pixels, resolution and timing.
const char* const kKeptFields[] = {"exif-data", "xmp-data", "iptc-data"};

// Warnings that mean libvips left part of the picture out: frames beyond
// its GIF reader's count, a JPEG or frame whose data broke off. (Others say
// that a tag or chunk was skipped, and some repeat libvips' error text, which
// all threads share.)
const char* const kLostDataWarnings[] = {"Excessive number of frames", "premature end",
                                         "Invalid frame data", "truncated"};

// libvips' warnings while this thread reads a picture.
thread_local std::vector<std::string>* readWarnings = nullptr;

// Gathers them while it lives.
struct HearWarnings {
  std::vector<std::string> heard;
  HearWarnings() { readWarnings = &heard; }
  ~HearWarnings() { readWarnings = nullptr; }
};

int StartsWith(const std::string& text, const char* start) {
  return text.compare(0, strlen(start), start) == 0;
}

int LosesData(const std::string& warning) {
  const std::string line = warning.substr(0, warning.find('\n'));
  for (const char* lost : kLostDataWarnings) {
    if (line.find(lost) != std::string::npos) return 1;
  }
  return 0;
}

// libvips' text in the user's terms ("VipsJpeg: Corrupt ..." -> "corrupt ...").
std::string PlainLibraryText(std::string text) {
  size_t colon = text.find(": ");
  if (colon != std::string::npos && text.find(' ') > colon) text = text.substr(colon + 2);
  if (text.size() > 1 && isupper(static_cast<unsigned char>(text[0])) &&
      islower(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// 0 with the reason when libvips warned that it left part of the picture out.
int CheckNothingLost(std::string* reason) {
  for (const std::string& warning : *readWarnings) {
    if (LosesData(warning)) {
      *reason = "libvips reads only part of it (" +
                PlainLibraryText(warning.substr(0, warning.find('\n'))) + ")";
      return 0;
    }
  }
  return 1;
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
  // libvips would sniff a device for ever and wait on a pipe: only files.
  if (S_ISFIFO(status.st_mode)) {
    return *reason = "it is a pipe, not a file (give it as standard input: - < " + path + ")", 0;
  }
  if (!S_ISREG(status.st_mode)) return *reason = "it is a device or a socket, not a file", 0;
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

// A PNM header's width and height, the first two numbers after its magic
// (comments skipped); 0 when they do not both end within the bytes given.
int PnmSize(const uint8_t* head, size_t bytes, uint64_t* width, uint64_t* height) {
  uint64_t numbers[2] = {};
  int found = 0;
  for (size_t at = 2; found < 2 && at < bytes;) {
    if (head[at] == '#') {
      while (at < bytes && head[at] != '\n' && head[at] != '\r') at++;
    } else if (isspace(head[at])) {
      at++;
    } else if (isdigit(head[at])) {
      uint64_t value = 0;
      for (; at < bytes && isdigit(head[at]); at++) {
        value = std::min<uint64_t>(value * 10 + (head[at] - '0'), uint64_t{1} << 32);
      }
      if (at == bytes) return 0;
      numbers[found++] = value;
    } else {
      return 0;
    }
  }
  *width = numbers[0];
  *height = numbers[1];
  return found == 2;
}

int32_t ReadLittle32(const uint8_t* at) {
  return static_cast<int32_t>(at[0] | at[1] << 8 | at[2] << 16 |
                              static_cast<uint32_t>(at[3]) << 24);
}

int CheckFitsHost(uint64_t width, uint64_t height, uint64_t frames, std::string* reason) {
  if (FitsHost(width, height, frames)) return 1;
  *reason = "too large for the host (" + std::to_string(width) + " x " + std::to_string(height) +
            (frames > 1 ? " in " + Plural(frames, "frame") : std::string()) + "; " +
            HostLimitsText(0) + ")";
  return 0;
}

// A file's frames or pages, counted before any is decoded: no more than the
// host takes, so that a vast count is refused at once.
int CheckFrameCount(uint64_t frames, std::string* reason) {
  if (frames <= kMaxHostFrames) return 1;
  *reason = "it has " + Plural(frames, "frame") + "; the host takes at most " +
            std::to_string(kMaxHostFrames);
  return 0;
}

// Grey made three bands alike; bands beyond three left out.
VImage ToThreeBands(VImage colour) {
  if (colour.bands() < 3)
    colour = colour.extract_band(0).bandjoin({colour.extract_band(0), colour.extract_band(0)});
  if (colour.bands() > 3) colour = colour.extract_band(0, VImage::option()->set("n", 3));
  return colour;
}

// The colour channels an ICC profile describes, by its colour space: 1 for
// grey, 4 for CMYK, n for nCLR, 3 for RGB and the other spaces of three.
int ProfileChannels(const uint8_t* profile, size_t bytes) {
  if (bytes < 20) return 0;
  const char* space = reinterpret_cast<const char*>(profile + 16);
  if (memcmp(space, "GRAY", 4) == 0) return 1;
  if (memcmp(space, "CMYK", 4) == 0) return 4;
  const unsigned char count = space[0];
  if (memcmp(space + 1, "CLR", 3) == 0 && isxdigit(count)) {
    return isdigit(count) ? count - '0' : tolower(count) - 'a' + 10;
  }
  return 3;
}

const char* ProfileSpace(const VImage& image) {
  size_t bytes = 0;
  const void* profile = image.get_blob("icc-profile-data", &bytes);
  return bytes >= 20 ? static_cast<const char*>(profile) + 16 : "";
}

// A colour profile is used only when it describes as many channels as the
// picture has colour bands: libvips would read a grey profile on an RGB
// picture as grey and two bands more. Viewers draw such a picture by its
// bands, ignoring the profile; so does this reader, and the profile is not
// kept.
VImage WithFittingProfile(VImage colour) {
  if (!colour.get_typeof("icc-profile-data")) return colour;
  size_t bytes = 0;
  const uint8_t* profile = static_cast<const uint8_t*>(colour.get_blob("icc-profile-data", &bytes));
  if (ProfileChannels(profile, bytes) == colour.bands()) return colour;
  colour = colour.copy();
  colour.remove("icc-profile-data");
  return colour;
}

// The colour bands (no alpha) to 8-bit sRGB, or 8-bit in their own RGB
// profile; always 3 bands.
VImage ToEightBitRgb(VImage colour) {
  colour = WithFittingProfile(colour);
  const int profiled = colour.get_typeof("icc-profile-data") != 0;
  if (profiled && colour.bands() == 3 && memcmp(ProfileSpace(colour), "RGB ", 4) == 0) {
    if (colour.format() == VIPS_FORMAT_USHORT)
      colour = (colour >> 8).cast(VIPS_FORMAT_UCHAR);
    else if (colour.format() != VIPS_FORMAT_UCHAR)
      colour = colour.cast(VIPS_FORMAT_UCHAR);
    return colour;
  }
  if (profiled) {
    try {
      return ToThreeBands(
          colour.icc_transform("srgb", VImage::option()->set("embedded", true)->set("depth", 8)));
    } catch (const VError&) {
      vips_error_clear();  // a broken profile: convert as if there were none
      colour = colour.copy();
      colour.remove("icc-profile-data");
    }
  }
  const VipsInterpretation kind = colour.interpretation();
  if (kind == VIPS_INTERPRETATION_CMYK && colour.bands() == 4) {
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
  return ToThreeBands(colour);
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
  size_t firstRow;            // of the frame the image starts at (alpha, and rgb when there)
  std::vector<uint8_t> rows;  // a strip's colour, when there is no rgb to take it
};

// Strips arrive in order, full width; colour and alpha part there. Any
// band count is taken: colour from the first three (grey's one repeated),
// alpha from the fourth when the picture keeps alpha.
int TakeStrip(VipsRegion* region, VipsRect* area, SinkTarget* target) {
  PictureFile* picture = target->picture;
  const size_t rowBytes = static_cast<size_t>(area->width) * 3;
  const int bands = target->bands;
  if (!picture->rgb) target->rows.resize(rowBytes * area->height);
  for (int y = area->top; y < area->top + area->height; y++) {
    const uint8_t* from = VIPS_REGION_ADDR(region, area->left, y);
    const size_t row = target->firstRow + y;
    uint8_t* colour = picture->rgb ? picture->rgb.get() + row * rowBytes
                                   : target->rows.data() + (y - area->top) * rowBytes;
    if (bands == 3) {
      memcpy(colour, from, rowBytes);
      continue;
    }
    uint8_t* alpha =
        bands > 3 && !picture->alpha.empty() ? picture->alpha.data() + row * area->width : nullptr;
    for (int x = 0; x < area->width; x++, from += bands, colour += 3) {
      colour[0] = from[0];
      colour[1] = from[std::min(1, bands - 1)];
      colour[2] = from[std::min(2, bands - 1)];
      if (alpha != nullptr) alpha[x] = from[3];
    }
  }
  return 0;
}

// The picture strip by strip, top to bottom, on this thread, each strip to
// strip() once taken (0 from it stops). libvips' own threads are not used
// here: with them a damaged file was now and then read to the end without a
// word of its decoder's error (a PNG with a garbled IDAT, one run in ten),
// and the damage must refuse the file every time.
int TakeAllStrips(VipsImage* image, SinkTarget* target,
                  const std::function<int(const VipsRect&)>& strip) {
  const int kStripRows = 64;
  VipsRegion* region = vips_region_new(image);
  int failed = 0;
  for (int top = 0; top < image->Ysize && !failed; top += kStripRows) {
    VipsRect area = {0, top, image->Xsize, std::min(kStripRows, image->Ysize - top)};
    failed = vips_region_prepare(region, &area) != 0 || TakeStrip(region, &area, target) != 0;
    if (!failed && !strip(area)) return g_object_unref(region), 1;
  }
  g_object_unref(region);
  return failed ? -1 : 0;
}

void KeepMetadata(const VImage& image, PictureFile* picture) {
  for (const char* name : kKeptFields) {
    if (!image.get_typeof(name)) continue;
    size_t bytes = 0;
    const uint8_t* data = static_cast<const uint8_t*>(image.get_blob(name, &bytes));
    picture->fields.push_back(MetadataField{name, std::vector<uint8_t>(data, data + bytes)});
  }
  if (image.get_typeof("delay")) picture->delays = image.get_array_int("delay");
  if (image.get_typeof("loop")) picture->loop = image.get_int("loop");
  picture->xres = image.xres();
  picture->yres = image.yres();
}

// The host's bands of a decoded image: 8-bit R G B and, when it has alpha,
// 8-bit alpha after them. profile: the colour profile they are in.
VImage ToHostBands(const VImage& image, std::vector<uint8_t>* profile) {
  const int hasAlpha = image.has_alpha();
  VImage colour =
      hasAlpha ? image.extract_band(0, VImage::option()->set("n", image.bands() - 1)) : image;
  colour = ToEightBitRgb(colour);
  profile->clear();
  if (colour.get_typeof("icc-profile-data")) {
    size_t bytes = 0;
    const uint8_t* data = static_cast<const uint8_t*>(colour.get_blob("icc-profile-data", &bytes));
    profile->assign(data, data + bytes);
  }
  return hasAlpha ? colour.bandjoin(ToEightBitAlpha(image.extract_band(image.bands() - 1)))
                  : colour;
}

// A part's pixels, with room for frames frames of the joined image's size.
void MakeRoom(const VImage& joined, uint32_t frames, PictureFile* part) {
  part->width = joined.width();
  part->height = joined.height();
  part->frameCount = frames;
  const size_t pixels = static_cast<size_t>(part->width) * part->height * frames;
  part->rgb.reset(new uint8_t[pixels * 3]);
  part->withAlpha = joined.bands() == 4;
  if (part->withAlpha) part->alpha.resize(pixels);
}

void TakeFrames(const VImage& joined, PictureFile* part, uint32_t firstFrame) {
  SinkTarget target = {part, joined.bands(), static_cast<size_t>(firstFrame) * part->height, {}};
  if (TakeAllStrips(joined.get_image(), &target, [](const VipsRect&) { return 1; }) != 0) {
    throw VError();
  }
}

// The file's bytes, writable without touching the file: its pages are shown
// to libvips one at a time by rewriting two offsets.
struct PrivateBytes {
  std::vector<uint8_t> copy;
  void* mapping = MAP_FAILED;
  size_t size = 0;
  uint8_t* data = nullptr;
  ~PrivateBytes() {
    if (mapping != MAP_FAILED) munmap(mapping, size);
  }
};

int MapPrivately(const std::string& path, PrivateBytes* bytes) {
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return 0;
  struct stat status;
  if (fstat(descriptor, &status) == 0 && status.st_size > 0) {
    bytes->size = static_cast<size_t>(status.st_size);
    bytes->mapping = mmap(nullptr, bytes->size, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, 0);
  }
  close(descriptor);
  bytes->data = static_cast<uint8_t*>(bytes->mapping);
  return bytes->mapping != MAP_FAILED;
}

// What sets one page apart from the next in the output: a new part begins
// when the size, alpha or profile changes.
struct PageKind {
  int width, height, bands;
  std::vector<uint8_t> profile;
  int operator==(const PageKind& other) const {
    return width == other.width && height == other.height && bands == other.bands &&
           profile == other.profile;
  }
};

// Every page, each opened alone: a first look at them all (their sizes are
// checked before any is decoded), then each decoded into its part.
int ReadPageByPage(int pages, const std::function<VImage(int)>& OpenPage,
                   std::vector<PictureFile>* parts, std::string* reason) {
  std::vector<PageKind> kinds;
  uint64_t pixels = 0;
  for (int page = 0; page < pages; page++) {
    VImage image = OpenPage(page);
    if (!CheckNothingLost(reason) || !CheckFitsHost(image.width(), image.height(), 1, reason)) {
      return 0;
    }
    pixels += static_cast<uint64_t>(image.width()) * image.height();
    std::vector<uint8_t> profile;
    VImage joined = ToHostBands(image, &profile);
    kinds.push_back(PageKind{joined.width(), joined.height(), joined.bands(), profile});
  }
  if (pixels > kMaxSequencePixels) {
    *reason = "too large for the host (" + Plural(pages, "page") + " of " +
              std::to_string(pixels / 1000000) + " million pixels in all; at most " +
              std::to_string(kMaxSequencePixels / 1000000) + " million)";
    return 0;
  }
  for (int page = 0; page < pages; page++) {
    int first = page == 0 || !(kinds[page] == kinds[page - 1]);
    VImage image = OpenPage(page);
    std::vector<uint8_t> profile;
    VImage joined = ToHostBands(image, &profile);
    if (first) {
      uint32_t run = 1;
      while (page + run < kinds.size() && kinds[page + run] == kinds[page]) run++;
      parts->emplace_back();
      KeepMetadata(image, &parts->back());
      parts->back().colourProfile = profile;
      MakeRoom(joined, run, &parts->back());
      parts->back().frameCount = 0;
    }
    PictureFile& part = parts->back();
    TakeFrames(joined, &part, part.frameCount++);
  }
  return CheckNothingLost(reason);
}

// GIFs through giflib, composed as browsers show them (libvips leaves
// cleared frames' pixels, grows the screen, and stops at 4097 frames): here
// only counted, each frame composed as it is sent.
int LoadGif(const std::string& path, const std::vector<uint8_t>& input,
            std::vector<PictureFile>* parts, std::string* reason) {
  auto file = std::make_shared<std::vector<uint8_t>>();
  if (path != "-") {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return *reason = strerror(errno), 0;
    struct stat status;
    if (fstat(descriptor, &status) == 0 && status.st_size > 0) file->reserve(status.st_size);
    uint8_t block[1 << 16];
    ssize_t got;
    while ((got = read(descriptor, block, sizeof block)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) file->insert(file->end(), block, block + got);
    }
    close(descriptor);
    if (got < 0) return *reason = strerror(errno), 0;
  }
  const std::vector<uint8_t>& bytes = path == "-" ? input : *file;
  GifScreen screen;
  if (!ScanGif(bytes.data(), bytes.size(), &screen, reason)) {
    *reason = "the file is damaged or not a picture (" + *reason + ")";
    return 0;
  }
  if (!CheckFrameCount(screen.frames, reason) ||
      !CheckFitsHost(screen.width, screen.height, screen.frames, reason)) {
    return 0;
  }
  // Whether the output is to have alpha is known before any frame is sent:
  // its encoder may start with the first results.
  const int showsThrough = GifShowsThrough(bytes.data(), bytes.size(), screen, reason);
  if (showsThrough < 0) {
    *reason = "the file is damaged or not a picture (" + *reason + ")";
    return 0;
  }
  parts->emplace_back();
  PictureFile* picture = &parts->back();
  picture->withAlpha = showsThrough;
  picture->pending = std::make_shared<PendingPixels>();
  picture->pending->gif = screen;
  picture->pending->gifBytes = bytes.data();
  picture->pending->gifSize = bytes.size();
  if (path != "-") picture->pending->gifFile = std::move(file);
  picture->width = screen.width;
  picture->height = screen.height;
  picture->frameCount = screen.frames;
  picture->delays = screen.delays;
  picture->loop = screen.loop;
  return 1;
}

int LoadPicture(const std::string& path, const std::vector<uint8_t>& bytes,
                std::vector<PictureFile>* parts, std::string* reason) {
  const int fromInput = path == "-";
  uint8_t head[4096] = {};
  size_t headBytes =
      fromInput ? std::min(bytes.size(), sizeof head) : FileHead(path, head, sizeof head);
  if (fromInput) memcpy(head, bytes.data(), headBytes);
  const char* found = fromInput ? vips_foreign_find_load_buffer(bytes.data(), bytes.size())
                                : vips_foreign_find_load(path.c_str());
  // Some loaders (PNM) read a source but no buffer (where ImageMagick's
  // would take it): standard input is then given them as a source in memory.
  const int asSource =
      fromInput && (found == nullptr ||
                    !LoaderAllowed(vips_nickname_find(g_type_from_name(found)), head, headBytes));
  if (asSource) {
    found = vips_foreign_find_load_source(
        vips::VSource::new_from_memory(bytes.data(), bytes.size()).get_source());
  }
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
  if (StartsWith(loader, "gifload")) return LoadGif(path, bytes, parts, reason);
  auto Options = [](VipsAccess access) {
    return VImage::option()->set("access", access)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
  };
  auto OpenWith = [&](vips::VOption* options) {
    if (asSource) {
      return VImage::new_from_source(vips::VSource::new_from_memory(bytes.data(), bytes.size()), "",
                                     options);
    }
    return fromInput ? VImage::new_from_buffer(bytes.data(), bytes.size(), "", options)
                     : VImage::new_from_file(path.c_str(), options);
  };
  auto Open = [&](int allFrames, VipsAccess access) {
    vips::VOption* options = Options(access);
    if (allFrames) options->set("n", -1);
    return OpenWith(options);
  };
  // ImageMagick's own limits would refuse a vast BMP in its own words.
  if (StartsWith(loader, "magickload") && headBytes >= 26) {
    const int32_t bmpWidth = ReadLittle32(head + 18), bmpHeight = ReadLittle32(head + 22);
    if (!CheckFitsHost(std::abs(static_cast<int64_t>(bmpWidth)),
                       std::abs(static_cast<int64_t>(bmpHeight)), 1, reason)) {
      return 0;
    }
  }
  // libvips' PNM reader takes sizes beyond what its image can hold.
  if (StartsWith(loader, "ppmload")) {
    uint64_t pnmWidth = 0, pnmHeight = 0;
    if (!PnmSize(head, headBytes, &pnmWidth, &pnmHeight)) {
      *reason = "the file is damaged or not a picture (no size in its header)";
      return 0;
    }
    if (!CheckFitsHost(pnmWidth, pnmHeight, 1, reason)) return 0;
  }
  if (StartsWith(loader, "webpload")) {
    PrivateBytes file;
    if (!fromInput && !MapPrivately(path, &file)) throw VError();
    const uint64_t frames = fromInput ? CountWebpFrames(bytes.data(), bytes.size())
                                      : CountWebpFrames(file.data, file.size);
    if (!CheckFrameCount(frames, reason)) return 0;
  }
  // The first frame's size and the number of frames are checked before
  // all frames are asked for.
  VImage image = Open(0, VIPS_ACCESS_SEQUENTIAL);
  if (!CheckNothingLost(reason) || !CheckFitsHost(image.width(), image.height(), 1, reason)) {
    return 0;
  }
  const int pages = IsMultiFrameLoader(loader) && image.get_typeof("n-pages")
                        ? std::max(1, image.get_int("n-pages"))
                        : 1;
  if (!CheckFrameCount(pages, reason) ||
      !CheckFitsHost(image.width(), image.height(), pages, reason)) {
    return 0;
  }
  if (pages > 1 && StartsWith(loader, "tiffload")) {
    PrivateBytes file;
    if (fromInput) {
      file.copy = bytes;
      file.data = file.copy.data();
      file.size = file.copy.size();
    } else if (!MapPrivately(path, &file)) {
      throw VError();
    }
    TiffPages tiff;
    if (FindTiffPages(file.data, file.size, &tiff) &&
        tiff.offsets.size() == static_cast<size_t>(pages)) {
      auto OpenPage = [&](int page) {
        ShowTiffPage(&tiff, page);
        return VImage::new_from_buffer(file.data, file.size, "", Options(VIPS_ACCESS_SEQUENTIAL));
      };
      return ReadPageByPage(pages, OpenPage, parts, reason);
    }
  }
  if (pages > 1) {
    try {
      image = Open(1, VIPS_ACCESS_SEQUENTIAL);
    } catch (const VError&) {
      // Pages of different sizes: each opened alone.
      vips_error_clear();
      auto OpenPage = [&](int page) {
        return OpenWith(Options(VIPS_ACCESS_SEQUENTIAL)->set("page", page));
      };
      return ReadPageByPage(pages, OpenPage, parts, reason);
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
  parts->emplace_back();
  PictureFile* picture = &parts->back();
  KeepMetadata(image, picture);
  // Decoded later, strip by strip as its rows go to the host (SendPixels).
  picture->pending = std::make_shared<PendingPixels>();
  picture->pending->joined = ToHostBands(image, &picture->colourProfile);
  const VImage& joined = picture->pending->joined;
  picture->width = joined.width();
  picture->height = joined.height() / frames;
  picture->frameCount = frames;
  picture->withAlpha = joined.bands() == 4;
  return 1;
}

// The loader libvips would read path with, by its nickname ("" when none
// is let through here).
std::string AllowedLoader(const std::string& path, const uint8_t* head, size_t headBytes) {
  const char* found = vips_foreign_find_load(path.c_str());
  vips_error_clear();
  if (found == nullptr) return "";
  const std::string loader = vips_nickname_find(g_type_from_name(found));
  VipsOperationClass* loaderClass = VIPS_OPERATION_CLASS(g_type_class_ref(g_type_from_name(found)));
  if ((loaderClass->flags & VIPS_OPERATION_BLOCKED) || !LoaderAllowed(loader, head, headBytes)) {
    return "";
  }
  return loader;
}

PictureExtent PeekAt(const std::string& path) {
  uint8_t head[4096] = {};
  const size_t headBytes = FileHead(path, head, sizeof head);
  const std::string loader = AllowedLoader(path, head, headBytes);
  PictureExtent extent;
  uint64_t frames = 1;
  if (StartsWith(loader, "gifload") || StartsWith(loader, "webpload") ||
      StartsWith(loader, "tiffload")) {
    PrivateBytes file;
    if (!MapPrivately(path, &file)) return extent;
    GifScreen screen;
    TiffPages tiff;
    std::string reason;
    if (StartsWith(loader, "gifload") && ScanGif(file.data, file.size, &screen, &reason)) {
      frames = screen.frames;
      extent.width = screen.width;
      extent.height = screen.height;
    } else if (StartsWith(loader, "webpload")) {
      frames = CountWebpFrames(file.data, file.size);
    } else if (StartsWith(loader, "tiffload") && FindTiffPages(file.data, file.size, &tiff)) {
      frames = tiff.offsets.size();
    }
  }
  extent.frames =
      static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(frames, UINT32_MAX)));
  if (StartsWith(loader, "ppmload")) {
    uint64_t width = 0, height = 0;
    if (PnmSize(head, headBytes, &width, &height)) extent.width = width, extent.height = height;
  } else if (StartsWith(loader, "magickload") && headBytes >= 26) {
    extent.width = std::abs(static_cast<int64_t>(ReadLittle32(head + 18)));
    extent.height = std::abs(static_cast<int64_t>(ReadLittle32(head + 22)));
  } else if (!loader.empty() && !StartsWith(loader, "gifload") && frames <= kMaxHostFrames) {
    // libvips' header of the first page (a WebP's, only once its frames are
    // known to be few).
    VipsImage* header = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL,
                                                 "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
    vips_error_clear();
    if (header == nullptr) return extent;
    extent.width = header->Xsize;
    extent.height = vips_image_get_page_height(header);
    if (StartsWith(loader, "heifload")) extent.frames = std::max(1, vips_image_get_n_pages(header));
    g_object_unref(header);
  }
  return extent;
}

// Untrusted loaders blocked, but for those let through by name, each
// covered by the mutation sweep: ImageMagick (for BMP alone,
// LoaderAllowed), PNM and JPEG XL. Again whenever modules add loaders.
void BlockLoaders(void) {
  vips_block_untrusted_set(TRUE);
  for (const char* name : {"VipsForeignLoadMagick", "VipsForeignSaveMagick", "VipsForeignLoadPpm",
                           "VipsForeignLoadJxl", "VipsForeignSaveJxl"}) {
    vips_operation_block_set(name, FALSE);
  }
}

std::mutex modulesLock;
int modulesLoaded = 0;

}  // namespace

int StartPictureLibrary(const char* programPath, std::string* reason) {
  // libvips would load all its modules now (HEIF, JPEG XL, ImageMagick,
  // PDF, OpenSlide): about 30 ms and 8 MB, more than reading a whole JPEG
  // photograph takes. Told that its home is this program's folder, where
  // there are none, it loads them only when LoadFormatModules asks.
  const char* given = getenv("VIPSHOME");
  const bool hadHome = given != nullptr;
  const std::string userHome = hadHome ? given : "";
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = '\0';
    setenv("VIPSHOME", std::string(self, strrchr(self, '/') - self).c_str(), 1);
  }
  const int started = VIPS_INIT(programPath) == 0;
  if (hadHome) {
    setenv("VIPSHOME", userHome.c_str(), 1);
  } else {
    unsetenv("VIPSHOME");
  }
  if (!started) {
    *reason = "cannot start libvips: " + TakeLibraryError();
    return 0;
  }
  // Without this program's folder, libvips looked where it always does.
  if (length <= 0) modulesLoaded = 1;
  // Warnings ("error in tile 0 x 8") come before the error that says it in
  // one line; only that one is shown. Without an error, a warning that part
  // of the picture was left out refuses it (ReadPictureFile).
  g_log_set_handler(
      "VIPS", G_LOG_LEVEL_WARNING,
      [](const char*, GLogLevelFlags, const char* message, void*) {
        if (readWarnings != nullptr && message != nullptr) readWarnings->push_back(message);
      },
      nullptr);
  // Every operation runs once: nothing to gain from keeping results.
  vips_cache_set_max(0);
  BlockLoaders();
  return 1;
}

void LoadFormatModules(void) {
  std::lock_guard<std::mutex> hold(modulesLock);
  if (modulesLoaded) return;
  modulesLoaded = 1;
  // Where libvips keeps them: beside the library itself, as it looks.
  Dl_info library;
  if (dladdr(reinterpret_cast<void*>(&vips_init), &library) == 0 || library.dli_fname == nullptr) {
    return;
  }
  const std::string path = library.dli_fname;
  const std::string folder = path.substr(0, path.rfind('/') + 1) + "vips-modules-" +
                             std::to_string(vips_version(0)) + "." +
                             std::to_string(vips_version(1));
  GDir* modules = g_dir_open(folder.c_str(), 0, nullptr);
  if (modules == nullptr) return;
  std::vector<std::string> names;
  while (const char* name = g_dir_read_name(modules)) {
    if (g_str_has_suffix(name, "." G_MODULE_SUFFIX)) names.push_back(name);
  }
  g_dir_close(modules);
  std::sort(names.begin(), names.end());
  // Each registers its loaders and savers as it loads, and stays.
  for (const std::string& name : names) {
    GModule* module = g_module_open((folder + "/" + name).c_str(), G_MODULE_BIND_LAZY);
    if (module != nullptr) g_module_make_resident(module);
  }
  BlockLoaders();
}

void LoadFormatModulesFor(const std::string& path) {
  {
    std::lock_guard<std::mutex> hold(modulesLock);
    if (modulesLoaded) return;
  }
  if (path != "-") {
    // Only regular files are read (a device or a pipe would never end).
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    const char* found = vips_foreign_find_load(path.c_str());
    vips_error_clear();
    if (found != nullptr) return;
  }
  LoadFormatModules();
}

std::string TakeLibraryError(void) {
  std::string text = vips_error_buffer();
  vips_error_clear();
  // "VipsForeignLoadJpegFile: ...", "jpegload: ..." name libvips' own parts.
  text = PlainLibraryText(text.substr(0, text.find('\n')));
  return text.empty() ? "libvips gave no reason" : text;
}

namespace {

// The file at path, or bytes when path is "-".
int ReadPicture(const std::string& path, const std::vector<uint8_t>& bytes,
                std::vector<PictureFile>* parts, std::string* reason) {
  HearWarnings hear;
  try {
    parts->clear();
    return LoadPicture(path, bytes, parts, reason) && CheckNothingLost(reason);
  } catch (const VError&) {
    *reason = "the file is damaged or not a picture (" + TakeLibraryError() + ")";
    return 0;
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return 0;
  }
}

}  // namespace

int ReadPictureFile(const std::string& path, std::vector<PictureFile>* parts, std::string* reason) {
  std::vector<uint8_t> bytes;
  if (path == "-") {
    if (!ReadStandardInput(&bytes, reason)) return 0;
    if (bytes.empty()) return *reason = "standard input is empty", 0;
  } else if (!CheckReadable(path, reason)) {
    return 0;
  }
  if (!ReadPicture(path, bytes, parts, reason)) return 0;
  // libvips reads standard input's bytes where they are, when the pixels
  // are decoded (a vector's bytes stay where they are when it is moved).
  auto input = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  for (PictureFile& part : *parts) {
    if (part.pending) part.pending->input = input;
  }
  return 1;
}

PictureExtent PeekPicture(const std::string& path) {
  std::string reason;
  if (path == "-" || !CheckReadable(path, &reason)) return PictureExtent{};
  HearWarnings hear;
  try {
    return PeekAt(path);
  } catch (const std::bad_alloc&) {
    return PictureExtent{};
  }
}

// What SendPixels hands over at once from pixels already decoded.
const size_t kSliceBytes = size_t{8} << 20;

namespace {

// A GIF's frames composed one at a time and sent, in slices, each laid on
// paper when onPaper; their alpha kept otherwise when some pixel shows
// through. 1, -1 or 0 as SendPixels.
int SendGifFrames(PictureFile* picture, const std::function<int(const uint8_t*, size_t)>& send,
                  std::string* reason) {
  const PendingPixels& pending = *picture->pending;
  GifComposer composer(pending.gifBytes, pending.gifSize, pending.gif);
  const size_t framePixels = static_cast<size_t>(picture->width) * picture->height;
  const int keepAlpha = picture->withAlpha && !picture->onPaper;
  if (keepAlpha) picture->alpha.resize(framePixels * picture->frameCount);
  std::vector<uint8_t> laid;
  for (uint32_t frame = 0; frame < picture->frameCount; frame++) {
    if (!composer.Next(reason)) {
      *reason = "the file is damaged or not a picture (" + *reason + ")";
      return 0;
    }
    // Only a frame that some pixel shows through is laid on paper (a GIF
    // without one has none).
    const int layOnPaper = picture->onPaper && picture->withAlpha &&
                           memchr(composer.alpha(), 0, framePixels) != nullptr;
    if (keepAlpha) {
      memcpy(picture->alpha.data() + frame * framePixels, composer.alpha(), framePixels);
    }
    for (size_t at = 0; at < framePixels;) {
      const size_t count = std::min(framePixels - at, kSliceBytes / 3);
      const uint8_t* rgb = composer.rgb() + at * 3;
      if (layOnPaper) {
        laid.assign(rgb, rgb + count * 3);
        LayRowsOnPaper(picture->paper, laid.data(), composer.alpha() + at, count);
        rgb = laid.data();
      }
      if (!send(rgb, count * 3)) return -1;
      at += count;
    }
  }
  return 1;
}

}  // namespace

int SendPixels(PictureFile* picture, const std::function<int(const uint8_t*, size_t)>& send,
               std::string* reason) {
  const size_t pixels = static_cast<size_t>(picture->width) * picture->height * picture->frameCount;
  int sent = 1;
  if (picture->pending && picture->pending->gif.frames > 0) {
    try {
      sent = SendGifFrames(picture, send, reason);
    } catch (const std::bad_alloc&) {
      return *reason = "out of memory", 0;
    }
    picture->pending.reset();
    if (sent == 0) return 0;
    sent = sent > 0;
  } else if (picture->pending && picture->withAlpha) {
    // Alpha is taken as the strips are decoded.
    try {
      picture->alpha.resize(pixels);
    } catch (const std::bad_alloc&) {
      return *reason = "out of memory", 0;
    }
  }
  const uint8_t* alpha = picture->alpha.empty() ? nullptr : picture->alpha.data();
  if (picture->rgb) {
    if (picture->onPaper && alpha != nullptr) {
      LayRowsOnPaper(picture->paper, picture->rgb.get(), alpha, pixels);
    }
    // A slice at a time, each slice's pages given back to the system once
    // they are in the pipe: the host has those frames now, and a long
    // animation is then not held whole beside its results.
    uint8_t* const rgb = picture->rgb.get();
    const size_t bytes = pixels * 3, page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(rgb);
    uintptr_t released = (start + page - 1) / page * page;
    for (size_t at = 0; sent && at < bytes;) {
      const size_t slice = std::min(bytes - at, kSliceBytes);
      sent = send(rgb + at, slice);
      at += slice;
      const uintptr_t end = (start + at) / page * page;
      if (end > released) {
        madvise(reinterpret_cast<void*>(released), end - released, MADV_DONTNEED);
        released = end;
      }
    }
  } else if (picture->pending) {
    HearWarnings hear;
    int taken;
    {
      const VImage joined = picture->pending->joined;
      SinkTarget target = {picture, joined.bands(), 0, {}};
      try {
        taken = TakeAllStrips(joined.get_image(), &target, [&](const VipsRect& area) {
          const size_t first = static_cast<size_t>(area.top) * area.width;
          const size_t count = static_cast<size_t>(area.height) * area.width;
          if (picture->onPaper && alpha != nullptr) {
            LayRowsOnPaper(picture->paper, target.rows.data(), alpha + first, count);
          }
          return sent = send(target.rows.data(), count * 3);
        });
      } catch (const std::bad_alloc&) {
        return *reason = "out of memory", 0;
      }
    }
    picture->pending.reset();
    // The decoder is gone, but libvips keeps this thread's pixel buffers for
    // its next picture and glibc what was freed in its arenas: both given
    // back, they leave room for the results while the host draws.
    vips_thread_shutdown();
#if GLIBC_ALLOCATES
    malloc_trim(0);
#endif
    if (taken < 0) {
      *reason = "the file is damaged or not a picture (" + TakeLibraryError() + ")";
      return 0;
    }
    if (sent && !CheckNothingLost(reason)) return 0;
  }
  if (picture->onPaper) {
    picture->alpha.clear();
    picture->alpha.shrink_to_fit();
  }
  return sent ? 1 : -1;
}

int ReadPictureBytes(const std::vector<uint8_t>& bytes, std::vector<PictureFile>* parts,
                     std::string* reason) {
  if (bytes.empty()) return *reason = "the picture is empty", 0;
  return ReadPicture("-", bytes, parts, reason);
}
