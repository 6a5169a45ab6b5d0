// Reading: the header first (sizes and limits are checked before any pixel
// is decoded), then, as the rows go to the host, one pass of libvips'
// pipeline (or one a page, a TIFF's pages opened alone) into strips, the
// colour bytes and the alpha bytes split as they come. A picture already in
// 8-bit RGB with an RGB profile keeps its pixels and that profile; any other
// is converted to sRGB through its profile (or libvips' own for CMYK) and
// then carries libvips' sRGB profile. libvips reads every file through a
// source over its descriptor (picture_bytes.h), never by its name.
#include "picture_read.h"

#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <gmodule.h>
#include <limits.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips8>

#include <algorithm>
#include <functional>
#include <mutex>

#include "frame_exchange.h"
#include "gif_frames.h"
#include "name_options.h"
#include "picture_bytes.h"
#include "picture_limits.h"
#include "pnm_header.h"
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

// A picture's pixels not yet decoded: libvips' pipeline of the host bands
// of all its frames, or its pages opened one at a time as they go, or a
// GIF's frames, composed one at a time as they go. The bytes (an open file)
// stay until then.
struct PendingPixels {
  std::shared_ptr<PictureBytes> bytes;
  VImage joined;
  std::function<VImage(int)> openPage;  // a page alone, its host bands of a
  std::vector<int> pages;               // part's pages, in order
  GifScreen gif;                        // frames 0 but for a GIF
  uint32_t firstGifFrame = 0;           // those before are composed, not sent
};

namespace {

// libvips' worker threads at most, as the command starts it.
const int kLibraryThreads = 4;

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

// Standard input, whole (libvips sniffs the format from its first bytes),
// up to StandardInputLimit(); nullptr with the reason. Its buffer grows by
// realloc, which moves large blocks by remapping their pages, not copying
// them: it never holds the bytes twice.
std::shared_ptr<PictureBytes> ReadStandardInput(std::string* reason) {
  // No picture is typed; reading would take what is typed for the shell
  // (a run handed to the warm starter is in no terminal's session, and
  // would not be stopped for reading it in the background).
  if (isatty(0)) {
    *reason = "it is a terminal (give the picture on it as - < FILE, or name the file)";
    return nullptr;
  }
  const uint64_t limit = StandardInputLimit();
  size_t room = kMiB, size = 0;
  struct stat status;
  if (fstat(0, &status) == 0 && S_ISREG(status.st_mode)) {
    if (static_cast<uint64_t>(status.st_size) > limit) {
      return *reason = StandardInputRefusal(limit), nullptr;
    }
    room = std::max<size_t>(room, status.st_size + 1);
  }
  std::unique_ptr<uint8_t, void (*)(void*)> bytes(static_cast<uint8_t*>(malloc(room)), free);
  if (!bytes) return *reason = "out of memory", nullptr;
  for (;;) {
    if (size == room) {
      // Grown by half, never far beyond the limit.
      const size_t grown = static_cast<size_t>(std::min<uint64_t>(limit + 1, room + room / 2));
      uint8_t* moved = static_cast<uint8_t*>(realloc(bytes.get(), grown));
      if (moved == nullptr) return *reason = "out of memory", nullptr;
      bytes.release();  // realloc has given it back
      bytes.reset(moved);
      room = grown;
    }
    const ssize_t got = read(0, bytes.get() + size, room - size);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return *reason = std::string("standard input: ") + strerror(errno), nullptr;
    size += static_cast<size_t>(got);
    if (size > limit) return *reason = StandardInputRefusal(limit), nullptr;
  }
  if (size == 0) return *reason = "standard input is empty", nullptr;
  const uint8_t* data = bytes.get();
  return PictureBytes::InMemory(data, size, std::shared_ptr<uint8_t>(bytes.release(), free));
}

// ImageMagick reads far more than BMP; it is let through for BMP alone.
int IsBmp(const uint8_t* head, size_t headBytes) {
  return headBytes >= 2 && head[0] == 'B' && head[1] == 'M';
}

int LoaderAllowed(const std::string& loader, const uint8_t* head, size_t headBytes) {
  return !StartsWith(loader, "magickload") || IsBmp(head, headBytes);
}

// The class of the loader libvips would read the bytes with, or nullptr:
// every loader is asked of a source over them but ImageMagick's, which
// reads no source (and maps large files), asked of the head for a BMP.
const char* FindLoader(PictureBytes* input, const uint8_t* head, size_t headBytes) {
  const char* found;
  if (IsBmp(head, headBytes)) {
    found = vips_foreign_find_load_buffer(head, headBytes);
  } else {
    VipsSource* source = input->NewSource();
    found = vips_foreign_find_load_source(source);
    g_object_unref(source);
  }
  vips_error_clear();
  return found;
}

int32_t ReadLittle32(const uint8_t* at) {
  return static_cast<int32_t>(at[0] | at[1] << 8 | at[2] << 16 |
                              static_cast<uint32_t>(at[3]) << 24);
}

// "7 x 5", "7 x 5 in 3 frames".
std::string SizeInFrames(uint64_t width, uint64_t height, uint64_t frames) {
  return std::to_string(width) + " x " + std::to_string(height) +
         (frames > 1 ? " in " + Plural(frames, "frame") : std::string());
}

int CheckDrawable(uint64_t width, uint64_t height, uint64_t frames, std::string* reason) {
  if (FitsDrawing(width, height, frames)) return 1;
  *reason = "too large (" + SizeInFrames(width, height, frames) + "; " + kDrawingLimitsText + ")";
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
  size_t firstRow;            // of the frame the image starts at (in alpha)
  std::vector<uint8_t> rows;  // a strip's colour
};

// Strips arrive in order, full width; colour and alpha part there. Any
// band count is taken: colour from the first three (grey's one repeated),
// alpha from the fourth when the picture keeps alpha.
int TakeStrip(VipsRegion* region, VipsRect* area, SinkTarget* target) {
  PictureFile* picture = target->picture;
  const size_t rowBytes = static_cast<size_t>(area->width) * 3;
  const int bands = target->bands;
  target->rows.resize(rowBytes * area->height);
  for (int y = area->top; y < area->top + area->height; y++) {
    const uint8_t* from = VIPS_REGION_ADDR(region, area->left, y);
    uint8_t* colour = target->rows.data() + (y - area->top) * rowBytes;
    if (bands == 3) {
      memcpy(colour, from, rowBytes);
      continue;
    }
    uint8_t* alpha = bands > 3 && !picture->alpha.empty()
                         ? picture->alpha.data() + (target->firstRow + y) * area->width
                         : nullptr;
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

// The options every picture is opened with.
vips::VOption* Options(VipsAccess access) {
  return VImage::option()->set("access", access)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
}

// Every page, each opened alone: a first look at them all (their sizes are
// checked before any is decoded), which makes a part of each run of pages
// alike; the pages are decoded one at a time as they are sent.
int ReadPageByPage(int firstPage, int pages, const std::function<VImage(int)>& OpenPage,
                   const std::shared_ptr<PictureBytes>& input, std::vector<PictureFile>* parts,
                   std::string* reason) {
  PageKind last = {};
  uint64_t pixels = 0;
  for (int page = firstPage; page < firstPage + pages; page++) {
    VImage image = OpenPage(page);
    if (!CheckNothingLost(reason) || !CheckDrawable(image.width(), image.height(), 1, reason)) {
      return 0;
    }
    pixels += static_cast<uint64_t>(image.width()) * image.height();
    std::vector<uint8_t> profile;
    VImage joined = ToHostBands(image, &profile);
    const PageKind kind = {joined.width(), joined.height(), joined.bands(), profile};
    if (page == firstPage || !(kind == last)) {
      parts->emplace_back();
      PictureFile& part = parts->back();
      KeepMetadata(image, &part);
      part.colourProfile = profile;
      part.width = joined.width();
      part.height = joined.height();
      part.withAlpha = joined.bands() == 4;
      part.pending = std::make_shared<PendingPixels>();
      part.pending->bytes = input;
      part.pending->openPage = OpenPage;
    }
    parts->back().pending->pages.push_back(page);
    parts->back().frameCount++;
    last = kind;
  }
  return CheckPictureLimits(Plural(pages, "page"), pixels, input->size(), reason) &&
         CheckNothingLost(reason);
}

// GIFs through giflib, composed as browsers show them (libvips leaves
// cleared frames' pixels, grows the screen, and stops at 4097 frames): here
// only counted, each frame composed as it is sent. The file is read whole.
int LoadGif(const std::shared_ptr<PictureBytes>& input, const LoaderOptions& chosen,
            std::vector<PictureFile>* parts, std::string* reason) {
  std::shared_ptr<PictureBytes> whole = input->Whole(reason);
  if (!whole) return 0;
  const uint8_t* bytes = whole->memory();
  GifScreen screen;
  if (!ScanGif(bytes, whole->size(), &screen, reason)) {
    *reason = "the file is damaged or not a picture (" + *reason + ")";
    return 0;
  }
  uint32_t first = 0, count = 0;
  if (!PickFrames(chosen, screen.frames, &first, &count, reason)) return 0;
  if (!CheckFrameCount(count, reason) ||
      !CheckDrawable(screen.width, screen.height, screen.frames, reason) ||
      !CheckPictureLimits(SizeInFrames(screen.width, screen.height, screen.frames),
                          static_cast<uint64_t>(screen.width) * screen.height * screen.frames,
                          whole->size(), reason)) {
    return 0;
  }
  // Whether the output is to have alpha is known before any frame is sent:
  // its encoder may start with the first results.
  const int showsThrough = GifShowsThrough(bytes, whole->size(), screen, reason);
  if (showsThrough < 0) {
    *reason = "the file is damaged or not a picture (" + *reason + ")";
    return 0;
  }
  parts->emplace_back();
  PictureFile* picture = &parts->back();
  picture->withAlpha = showsThrough;
  picture->pending = std::make_shared<PendingPixels>();
  picture->pending->gif = screen;
  picture->pending->firstGifFrame = first;
  picture->pending->bytes = whole;
  picture->width = screen.width;
  picture->height = screen.height;
  picture->frameCount = count;
  if (!screen.delays.empty()) {
    picture->delays.assign(screen.delays.begin() + first, screen.delays.begin() + first + count);
  }
  picture->loop = screen.loop;
  return 1;
}

// The width and height of a BMP's header.
void BmpSize(const uint8_t* head, uint64_t* width, uint64_t* height) {
  *width = std::abs(static_cast<int64_t>(ReadLittle32(head + 18)));
  *height = std::abs(static_cast<int64_t>(ReadLittle32(head + 22)));
}

int LoadPicture(const std::shared_ptr<PictureBytes>& input, const std::string& nameOptions,
                std::vector<PictureFile>* parts, std::string* reason) {
  uint8_t head[4096] = {};
  const size_t headBytes =
      static_cast<size_t>(std::max<int64_t>(0, input->Read(0, head, sizeof head)));
  const char* found = FindLoader(input.get(), head, headBytes);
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
  LoaderOptions chosen;
  if (!ReadLoaderOptions(nameOptions, loader, &chosen, reason)) return 0;
  if (StartsWith(loader, "gifload")) return LoadGif(input, chosen, parts, reason);
  const uint64_t size = input->size();
  std::shared_ptr<PictureBytes> whole;  // for ImageMagick
  if (StartsWith(loader, "magickload")) {
    // ImageMagick's own limits would refuse a vast BMP in its own words.
    uint64_t width = 0, height = 0;
    if (headBytes >= 26) BmpSize(head, &width, &height);
    if (headBytes >= 26 &&
        (!CheckDrawable(width, height, 1, reason) ||
         !CheckPictureLimits(SizeInFrames(width, height, 1), width * height, size, reason))) {
      return 0;
    }
    whole = input->Whole(reason);
    if (!whole) return 0;
  }
  const std::string passed = chosen.passed;
  auto OpenWith = [input, whole, passed](vips::VOption* options) {
    if (whole)
      return VImage::new_from_buffer(whole->memory(), whole->size(), passed.c_str(), options);
    return VImage::new_from_source(vips::VSource(input->NewSource()), passed.c_str(), options);
  };
  // The frames picked (all when none are): set once known.
  uint32_t first = 0, count = 0;
  auto Open = [&](int allFrames, VipsAccess access) {
    vips::VOption* options = Options(access);
    if (allFrames) options->set("page", static_cast<int>(first))->set("n", static_cast<int>(count));
    return OpenWith(options);
  };
  // libvips' PNM reader takes sizes beyond what its image can hold, and
  // draws the values the file lacks as zeros.
  if (StartsWith(loader, "ppmload")) {
    PnmHeader pnm;
    if (!ReadPnmHeader(*input, &pnm)) {
      *reason = "the file is damaged or not a picture (no size in its header)";
      return 0;
    }
    if (!CheckDrawable(pnm.width, pnm.height, 1, reason) ||
        !CheckPictureLimits(SizeInFrames(pnm.width, pnm.height, 1), pnm.width * pnm.height, size,
                            reason) ||
        !CheckPnmData(*input, pnm, reason)) {
      return 0;
    }
  }
  if (StartsWith(loader, "webpload") && !CheckFrameCount(CountWebpFrames(*input), reason)) {
    return 0;
  }
  // The first frame's size and the number of frames are checked before
  // all frames are asked for.
  VImage image = Open(0, VIPS_ACCESS_SEQUENTIAL);
  if (!CheckNothingLost(reason) || !CheckDrawable(image.width(), image.height(), 1, reason)) {
    return 0;
  }
  const int allPages = IsMultiFrameLoader(loader) && image.get_typeof("n-pages")
                           ? std::max(1, image.get_int("n-pages"))
                           : 1;
  if (!PickFrames(chosen, allPages, &first, &count, reason)) return 0;
  const int pages = static_cast<int>(count);
  if (!CheckFrameCount(pages, reason) ||
      !CheckDrawable(image.width(), image.height(), pages, reason)) {
    return 0;
  }
  if (StartsWith(loader, "tiffload")) {
    TiffPages tiff;
    const int found = FindTiffPages(*input, &tiff);
    if (tiff.cutShort) {
      // libtiff would read the pages before the cut without a word.
      if (!input->Shortened(reason)) {
        *reason = "the file is damaged or cut short (a page's directory lies beyond its end)";
      }
      return 0;
    }
    if ((pages > 1 || first > 0) && found && tiff.offsets.size() == static_cast<size_t>(allPages)) {
      auto OpenPage = [input, tiff, passed](int page) {
        return VImage::new_from_source(vips::VSource(input->NewSource(ShowTiffPage(tiff, page))),
                                       passed.c_str(), Options(VIPS_ACCESS_SEQUENTIAL));
      };
      return ReadPageByPage(first, pages, OpenPage, input, parts, reason);
    }
  }
  if (pages > 1 || first > 0) {
    try {
      image = Open(1, VIPS_ACCESS_SEQUENTIAL);
    } catch (const VError&) {
      // Pages of different sizes: each opened alone.
      vips_error_clear();
      auto OpenPage = [OpenWith](int page) {
        return OpenWith(Options(VIPS_ACCESS_SEQUENTIAL)->set("page", page));
      };
      return ReadPageByPage(first, pages, OpenPage, input, parts, reason);
    }
  }
  const int multiFrame = image.height() != vips_image_get_page_height(image.get_image());
  const uint32_t width = image.width();
  const uint32_t pageHeight = vips_image_get_page_height(image.get_image());
  const uint32_t frames = image.height() / pageHeight;
  if (!CheckDrawable(width, pageHeight, frames, reason) ||
      !CheckPictureLimits(SizeInFrames(width, pageHeight, frames),
                          static_cast<uint64_t>(width) * pageHeight * frames, size, reason)) {
    return 0;
  }
  int orientation = image.get_typeof("orientation") ? image.get_int("orientation") : 1;
  if (orientation > 1 && frames == 1) {
    // Turning needs the whole picture at once, not strips in order.
    image = Open(multiFrame || first > 0, VIPS_ACCESS_RANDOM).autorot();
  }
  parts->emplace_back();
  PictureFile* picture = &parts->back();
  KeepMetadata(image, picture);
  // Decoded later, strip by strip as its rows go to the host (SendPixels).
  picture->pending = std::make_shared<PendingPixels>();
  picture->pending->bytes = input;
  picture->pending->joined = ToHostBands(image, &picture->colourProfile);
  const VImage& joined = picture->pending->joined;
  picture->width = joined.width();
  picture->height = joined.height() / frames;
  picture->frameCount = frames;
  picture->withAlpha = joined.bands() == 4;
  return 1;
}

// The loader libvips would read the bytes with, by its nickname ("" when
// none is let through here).
std::string AllowedLoader(PictureBytes* input, const uint8_t* head, size_t headBytes) {
  const char* found = FindLoader(input, head, headBytes);
  if (found == nullptr) return "";
  const std::string loader = vips_nickname_find(g_type_from_name(found));
  VipsOperationClass* loaderClass = VIPS_OPERATION_CLASS(g_type_class_ref(g_type_from_name(found)));
  if ((loaderClass->flags & VIPS_OPERATION_BLOCKED) || !LoaderAllowed(loader, head, headBytes)) {
    return "";
  }
  return loader;
}

PictureExtent PeekAt(const std::shared_ptr<PictureBytes>& input, const std::string& nameOptions) {
  uint8_t head[4096] = {};
  const size_t headBytes =
      static_cast<size_t>(std::max<int64_t>(0, input->Read(0, head, sizeof head)));
  const std::string loader = AllowedLoader(input.get(), head, headBytes);
  PictureExtent extent;
  uint64_t frames = 1;
  std::string reason;
  LoaderOptions chosen;
  if (!loader.empty() && !ReadLoaderOptions(nameOptions, loader, &chosen, &reason)) return extent;
  if (StartsWith(loader, "gifload")) {
    std::shared_ptr<PictureBytes> whole = input->Whole(&reason);
    GifScreen screen;
    if (whole && ScanGif(whole->memory(), whole->size(), &screen, &reason)) {
      frames = screen.frames;
      extent.width = screen.width;
      extent.height = screen.height;
    }
  } else if (StartsWith(loader, "webpload")) {
    frames = CountWebpFrames(*input);
  } else if (StartsWith(loader, "tiffload")) {
    TiffPages tiff;
    if (FindTiffPages(*input, &tiff)) frames = tiff.offsets.size();
  }
  extent.frames =
      static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(frames, UINT32_MAX)));
  PnmHeader pnm;
  if (StartsWith(loader, "ppmload")) {
    if (ReadPnmHeader(*input, &pnm)) extent.width = pnm.width, extent.height = pnm.height;
  } else if (StartsWith(loader, "magickload") && headBytes >= 26) {
    BmpSize(head, &extent.width, &extent.height);
  } else if (!loader.empty() && !StartsWith(loader, "gifload") && frames <= kMaxHostFrames) {
    // libvips' header of the first page (a WebP's, only once its frames are
    // known to be few).
    VipsSource* source = input->NewSource();
    VipsImage* header =
        vips_image_new_from_source(source, chosen.passed.c_str(), "access", VIPS_ACCESS_SEQUENTIAL,
                                   "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
    g_object_unref(source);
    vips_error_clear();
    if (header == nullptr) return extent;
    extent.width = header->Xsize;
    extent.height = vips_image_get_page_height(header);
    if (StartsWith(loader, "heifload")) extent.frames = std::max(1, vips_image_get_n_pages(header));
    g_object_unref(header);
  }
  // The frames the name's options pick (reading says why, when none).
  uint32_t first = 0, count = 0;
  if (PickFrames(chosen, extent.frames, &first, &count, &reason)) extent.frames = count;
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
  // The codecs decode and encode on one thread, and the hosts draw: more of
  // libvips' threads than a few only hold more strips of the picture (a
  // 100 MP photograph's strips took 65 MB at 15 threads, 38 MB at 4, and
  // no run was quicker). A user's VIPS_CONCURRENCY stands.
  const char* threads = getenv("VIPS_CONCURRENCY");
  if (threads == nullptr || threads[0] == '\0') {
    vips_concurrency_set(std::min(kLibraryThreads, vips_concurrency_get()));
  }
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
    // A file that cannot be read says why when it is read.
    std::string reason;
    std::shared_ptr<PictureBytes> input = PictureBytes::OpenFile(FileOfName(path), &reason);
    if (!input) return;
    uint8_t head[4096] = {};
    const int64_t headBytes = input->Read(0, head, sizeof head);
    if (FindLoader(input.get(), head, static_cast<size_t>(std::max<int64_t>(0, headBytes)))) {
      return;
    }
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

// The picture in input. Whatever went wrong, a file shortened since it was
// opened is said as that.
int ReadPicture(const std::shared_ptr<PictureBytes>& input, const std::string& nameOptions,
                std::vector<PictureFile>* parts, std::string* reason) {
  HearWarnings hear;
  int read = 0;
  try {
    parts->clear();
    read = LoadPicture(input, nameOptions, parts, reason) && CheckNothingLost(reason);
  } catch (const VError&) {
    *reason = "the file is damaged or not a picture (" + TakeLibraryError() + ")";
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
  }
  if (read) return 1;
  input->Shortened(reason);
  parts->clear();
  return 0;
}

}  // namespace

int ReadPictureFile(const std::string& path, std::vector<PictureFile>* parts, std::string* reason) {
  std::string file = path, options;
  SplitNameOptions(path, &file, &options);
  std::shared_ptr<PictureBytes> input =
      path == "-" ? ReadStandardInput(reason) : PictureBytes::OpenFile(file, reason);
  if (!input) return 0;
  return ReadPicture(input, options, parts, reason);
}

PictureExtent PeekPicture(const std::string& path) {
  std::string reason, file = path, options;
  SplitNameOptions(path, &file, &options);
  std::shared_ptr<PictureBytes> input;
  if (path == "-" || !(input = PictureBytes::OpenFile(file, &reason))) return PictureExtent{};
  HearWarnings hear;
  try {
    return PeekAt(input, options);
  } catch (const std::bad_alloc&) {
    return PictureExtent{};
  }
}

namespace {

// What of a composed frame is handed over at once.
const size_t kSliceBytes = 8 * kMiB;

// A GIF's frames composed one at a time and sent, in slices, each laid on
// paper when onPaper; their alpha kept otherwise when some pixel shows
// through. 1, -1 or 0 as SendPixels.
int SendGifFrames(PictureFile* picture, const std::function<int(const uint8_t*, size_t)>& send,
                  std::string* reason) {
  const PendingPixels& pending = *picture->pending;
  GifComposer composer(pending.bytes->memory(), pending.bytes->size(), pending.gif);
  const size_t framePixels = static_cast<size_t>(picture->width) * picture->height;
  const int keepAlpha = picture->withAlpha && !picture->onPaper;
  if (keepAlpha) picture->alpha.resize(framePixels * picture->frameCount);
  std::vector<uint8_t> laid;
  // A frame shows those before it: they are composed, only not sent.
  for (uint32_t composed = 0; composed < pending.firstGifFrame + picture->frameCount; composed++) {
    if (!composer.Next(reason)) {
      *reason = "the file is damaged or not a picture (" + *reason + ")";
      return 0;
    }
    if (composed < pending.firstGifFrame) continue;
    const uint32_t frame = composed - pending.firstGifFrame;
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

// The rows of joined, decoded strip by strip and sent, its frames from
// firstFrame on (their alpha taken there), laid on paper when onPaper. -1
// when send stopped them, 0 when decoding failed (the reason in libvips'
// error), 1 when all went.
int SendStrips(PictureFile* picture, const VImage& joined, uint32_t firstFrame,
               const std::function<int(const uint8_t*, size_t)>& send) {
  const uint8_t* alpha = picture->alpha.empty() ? nullptr : picture->alpha.data();
  const size_t firstRow = static_cast<size_t>(firstFrame) * picture->height;
  SinkTarget target = {picture, joined.bands(), firstRow, {}};
  int sent = 1;
  const int taken = TakeAllStrips(joined.get_image(), &target, [&](const VipsRect& area) {
    const size_t first = (firstRow + area.top) * area.width;
    const size_t count = static_cast<size_t>(area.height) * area.width;
    if (picture->onPaper && alpha != nullptr) {
      LayRowsOnPaper(picture->paper, target.rows.data(), alpha + first, count);
    }
    return sent = send(target.rows.data(), count * 3);
  });
  return taken < 0 ? 0 : sent ? 1 : -1;
}

// A part's pages, each opened as its turn comes. A page that is no longer
// what the first look found (the file changed since) is refused.
int SendPages(PictureFile* picture, const std::function<int(const uint8_t*, size_t)>& send,
              std::string* reason) {
  const PendingPixels& pending = *picture->pending;
  for (uint32_t frame = 0; frame < picture->frameCount; frame++) {
    std::vector<uint8_t> profile;
    const VImage joined = ToHostBands(pending.openPage(pending.pages[frame]), &profile);
    if (static_cast<uint32_t>(joined.width()) != picture->width ||
        static_cast<uint32_t>(joined.height()) != picture->height ||
        joined.bands() != (picture->withAlpha ? 4 : 3)) {
      *reason = "the file changed while it was read (page " + std::to_string(frame + 1) + ")";
      return 0;
    }
    const int sent = SendStrips(picture, joined, frame, send);
    if (sent <= 0) {
      if (sent == 0) *reason = "the file is damaged or not a picture (" + TakeLibraryError() + ")";
      return sent;
    }
  }
  return 1;
}

}  // namespace

int SendPixels(PictureFile* picture, const std::function<int(const uint8_t*, size_t)>& send,
               std::string* reason) {
  if (!picture->pending) return 1;
  const std::shared_ptr<PictureBytes> bytes = picture->pending->bytes;
  int sent;
  if (picture->pending->gif.frames > 0) {
    try {
      sent = SendGifFrames(picture, send, reason);
    } catch (const std::bad_alloc&) {
      sent = 0;
      *reason = "out of memory";
    }
  } else {
    const size_t pixels =
        static_cast<size_t>(picture->width) * picture->height * picture->frameCount;
    HearWarnings hear;
    try {
      // Alpha is taken as the strips are decoded.
      if (picture->withAlpha) picture->alpha.resize(pixels);
      if (picture->pending->openPage) {
        sent = SendPages(picture, send, reason);
      } else {
        sent = SendStrips(picture, picture->pending->joined, 0, send);
        if (sent == 0) {
          *reason = "the file is damaged or not a picture (" + TakeLibraryError() + ")";
        }
      }
      if (sent > 0 && !CheckNothingLost(reason)) sent = 0;
    } catch (const VError&) {
      sent = 0;
      *reason = "the file is damaged or not a picture (" + TakeLibraryError() + ")";
    } catch (const std::bad_alloc&) {
      sent = 0;
      *reason = "out of memory";
    }
    picture->pending.reset();
    // The decoder is gone, but libvips keeps this thread's pixel buffers for
    // its next picture and glibc what was freed in its arenas: both given
    // back, they leave room for the results while the host draws.
    vips_thread_shutdown();
#if GLIBC_ALLOCATES
    malloc_trim(0);
#endif
  }
  picture->pending.reset();
  if (sent == 0 && bytes) bytes->Shortened(reason);
  if (picture->onPaper) {
    picture->alpha.clear();
    picture->alpha.shrink_to_fit();
  }
  return sent;
}

int ReadPictureBytes(const std::vector<uint8_t>& bytes, std::vector<PictureFile>* parts,
                     std::string* reason) {
  if (bytes.empty()) return *reason = "the picture is empty", 0;
  return ReadPicture(PictureBytes::InMemory(bytes.data(), bytes.size()), "", parts, reason);
}
