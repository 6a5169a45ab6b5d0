/*
 * Looks up a constant table of output formats by file extension. A path is cut down to its
 * extension, which is compared without regard to case with the names in a row, and a row is handed
 * out for writing when libvips has its saver, if need be after the format modules are loaded. The
 * pointers returned lead into that table, so callers may keep them and must not free them.
 */
#include "picture_formats.h"

#include <strings.h>
#include <vips/vips.h>

#include "picture_read.h"

namespace {

// JPEG's markers hold 16-bit sizes, of which libjpeg takes up to 65500;
// WebP's bitstream 14 bits; GIF's descriptors 16 bits.
const OutputFormat kOutputFormats[] = {
    {"png", "pngsave", 0, 1, 0, 0},       {"jpg jpeg jpe", "jpegsave", 0, 0, 1, 65500},
    {"webp", "webpsave", 1, 1, 1, 16383}, {"gif", "gifsave", 1, 1, 0, 65535},
    {"tif tiff", "tiffsave", 1, 1, 1, 0}, {"heic heif", "heifsave", 0, 1, 1, 0},
    {"avif", "heifsave", 0, 1, 1, 0},     {"bmp", "magicksave", 0, 1, 0, 0},
    {"ppm pnm", "ppmsave", 0, 0, 0, 0},   {"pgm", "ppmsave", 0, 0, 0, 0},
    {"jxl", "jxlsave", 0, 1, 1, 0},
};

// Besides the extensions written: what people name pictures that libvips reads.
const char* const kOtherReadExtensions[] = {".jp2", ".pfm", ".pbm", ".exr", ".svg"};

// The last dot counts if it comes after the last slash: "out.d/a" gives "" and "a.tar.gz" gives
// "gz".
std::string ExtensionOfPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

int RowHasExtension(const OutputFormat& row, const std::string& extension) {
  if (extension.empty()) return 0;
  std::string names = row.extensions;
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find(' ', start);
    // The last name has no space after it; taking the string's end puts start beyond it, which
    // ends the loop.
    if (end == std::string::npos) end = names.size();
    if (strcasecmp(names.substr(start, end - start).c_str(), extension.c_str()) == 0) return 1;
    start = end + 1;
  }
  return 0;
}

// Some savers (HEIF, JPEG XL, ImageMagick's) come with libvips' modules.
int SaverPresent(const OutputFormat& row) {
  // Asked first, so that the modules are loaded when the saver is not known yet.
  if (vips_type_find("VipsOperation", row.saver) != 0) return 1;
  LoadFormatModules();
  return vips_type_find("VipsOperation", row.saver) != 0;
}

}  // namespace

const OutputFormat* OutputFormatNamed(const std::string& extension) {
  for (const OutputFormat& row : kOutputFormats) {
    if (RowHasExtension(row, extension) && SaverPresent(row)) return &row;
  }
  return nullptr;
}

const OutputFormat* OutputFormatOfPath(const std::string& path) {
  return OutputFormatNamed(ExtensionOfPath(path));
}

std::string ExtensionOf(const OutputFormat* format) {
  std::string names = format->extensions;
  return "." + names.substr(0, names.find(' '));
}

std::vector<const OutputFormat*> WritableFormats(void) {
  std::vector<const OutputFormat*> rows;
  for (const OutputFormat& row : kOutputFormats) {
    if (SaverPresent(row)) rows.push_back(&row);
  }
  return rows;
}

std::string WritableFormatList(void) {
  std::string list;
  for (const OutputFormat* row : WritableFormats()) {
    list += (list.empty() ? "" : ", ") + ExtensionOf(row).substr(1);
  }
  return list;
}

int IsPictureExtension(const std::string& path) {
  const std::string extension = ExtensionOfPath(path);
  // SaverPresent is not asked here: a picture may be readable where its format cannot be written.
  for (const OutputFormat& row : kOutputFormats) {
    if (RowHasExtension(row, extension)) return 1;
  }
  for (const char* other : kOtherReadExtensions) {
    // These are stored with their dot, while ExtensionOfPath gives none.
    if (strcasecmp(other + 1, extension.c_str()) == 0) return 1;
  }
  return 0;
}
